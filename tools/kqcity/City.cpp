/*
 * Turns a folder's city.json into a City while gathering what is wrong with it. Control runs from
 * gates to details: folder, file, JSON syntax, format and version must hold before a field is
 * read, and a failure there ends the run with no city. After that, faults are added to the
 * caller's Problems and reading goes on, so the City can come back incomplete. Spots are read
 * before tours because a tour's folder is compared with the keys the spots have claimed.
 */
#include "City.h"

#include <filesystem>
#include <map>

#include "platform/base/Value.h"

namespace kqcity {

namespace fs = std::filesystem;
using engine::Value;

namespace {

const std::string kFixCity = "correct it in city.json (docs/authoring.md describes the file)";

// A missing member and one of another type both come back as "", so callers report them alike:
// "name": 5 counts as no name.
std::string Str(const Value& v, const char* member) {
  const Value* m = v.Find(member);
  return m && m->IsString() ? m->AsString() : std::string();
}

}  // namespace

std::string City::Path(const std::string& file) const {
  const fs::path p(file);
  return p.is_absolute() ? file : (fs::path(dir) / p).string();
}

// Dots, slashes, spaces and capitals are refused, so an accepted key is a single path component:
// "west-gate_2" passes, "West/Gate" does not.
bool ValidKey(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

// A returned city does not mean a usable one: the caller must also look at `problems`.
std::optional<City> ReadCity(const std::string& dir, Problems& problems) {
  City city;
  city.dir = dir;
  std::error_code ec;
  // With an error_code the check answers false on a file system error instead of throwing.
  if (!fs::is_directory(dir, ec)) {
    problems.Add(dir, "no such folder", "name the city folder, the one that holds city.json");
    return std::nullopt;
  }
  const std::string file = (fs::path(dir) / kCityFile).string();
  if (!fs::exists(file, ec)) {
    problems.Add(kCityFile, "no such file in " + dir, "write the city file (docs/authoring.md describes it)");
    return std::nullopt;
  }
  auto doc = Value::ReadJsonFile(file);
  if (!doc) {
    problems.Add(kCityFile, "not JSON: " + doc.error(), "correct the file's syntax");
    return std::nullopt;
  }
  if (Str(*doc, "format") != "guide-city") {
    problems.Add(kCityFile, "\"format\" is not \"guide-city\"", "begin the file with \"format\": \"guide-city\"");
    return std::nullopt;
  }
  // The value must be a JSON number: "1" in quotes is refused just like a missing version.
  if (const Value* v = doc->Find("version"); !v || !v->IsNumber() || v->AsNumber() != 1) {
    problems.Add(kCityFile, "version " + (v ? v->Dump() : std::string("none")) + " is not supported",
                 "write \"version\": 1 (the version this builder reads)");
    return std::nullopt;
  }
  city.name = Str(*doc, "name");
  if (city.name.empty()) problems.Add(kCityFile, "the city has no \"name\"", kFixCity);
  city.ui = Str(*doc, "ui");
  // A leading '-' is refused because the program would take the word for an option. Without a
  // voice, or with a refused one, the City's default stays.
  if (const std::string voice = Str(*doc, "voice"); !voice.empty()) {
    // A voice is an argument of espeak-ng: its own names only (letters, digits, '-', '+').
    const bool plain = voice.size() <= 32 && voice[0] != '-' &&
                       voice.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-+") == std::string::npos;
    if (plain) {
      city.voice = voice;
    } else {
      problems.Add(kCityFile, "the voice \"" + voice + "\" is not a voice of espeak-ng",
                   "name one that `espeak-ng --voices` lists, e.g. \"cmn\"");
    }
  }

  // A named file must exist; where it does not, the problem names the file and the spot.
  auto needFile = [&](const std::string& what, const std::string& value, const std::string& place) {
    // Stops here because an empty name would resolve to the city folder itself and be reported a
    // second time.
    if (value.empty()) {
      problems.Add(kCityFile, place + " names no " + what, "name its file in city.json");
      return;
    }
    std::error_code e;
    if (!fs::is_regular_file(city.Path(value), e)) {
      problems.Add(value, "no such file (the " + what + " of " + place + ")",
                   "add the file to the city folder, or name the right one in city.json");
    }
  };

  const Value* spots = doc->Find("spots");
  // Without spots the tours and the look are not checked either; their problems show up only once
  // spots exist.
  if (!spots || !spots->IsArray() || spots->Size() == 0) {
    problems.Add(kCityFile, "no \"spots\"", "list the city's spots in \"spots\", in the order the guide shows them");
    return city;
  }
  // Key to the index of the first spot that has it.
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < spots->Size(); ++i) {
    const Value& v = spots->AsArray()[i];
    Spot s;
    s.key = Str(v, "key");
    const std::string place = "spots[" + std::to_string(i) + "]" + (s.key.empty() ? "" : " \"" + s.key + "\"");
    // Such an entry is skipped, so later spots sit at a lower index in city.spots than in the
    // file; messages use the file's index.
    if (!v.IsObject()) {
      problems.Add(kCityFile, place + " is not an object", kFixCity);
      continue;
    }
    // Only valid keys are entered. emplace leaves an earlier entry alone, so if spots 0, 3 and 5
    // share a key, both later ones are reported against spots[0].
    if (!ValidKey(s.key)) {
      problems.Add(kCityFile, place + (s.key.empty() ? " has no \"key\"" : ": the key is not usable"),
                   "give the spot a key of lower-case letters, digits, '_' or '-' (at most 64)");
    } else if (auto [it, fresh] = seen.emplace(s.key, i); !fresh) {
      problems.Add(kCityFile, place + " has the key of spots[" + std::to_string(it->second) + "]",
                   "give every spot a key of its own");
    }
    s.name = Str(v, "name");
    if (s.name.empty()) problems.Add(kCityFile, place + " has no \"name\"", "give the spot its display name");
    s.text = Str(v, "text");
    if (s.text.empty()) problems.Add(kCityFile, place + " has no \"text\"", "give the spot its short text");
    const Value* targets = v.Find("targets");
    if (!targets || !targets->IsArray() || targets->Size() == 0) {
      problems.Add(kCityFile, place + " has no \"targets\"",
                   "name at least one target photo: \"targets\": [{\"photo\": FILE, \"width\": W}]");
    } else {
      for (const Value& t : targets->AsArray()) {
        TargetPhoto photo;
        photo.file = Str(t, "photo");
        if (const Value* w = t.Find("width")) {
          // A width that is not a number becomes 0 and so fails the range check below; a photo
          // without one keeps the default.
          photo.width = w->IsNumber() ? w->AsNumber() : 0;
          if (!(photo.width > 0 && photo.width <= 100000)) {
            problems.Add(kCityFile, place + ": the target width " + w->Dump() + " is not a width",
                         "give the printed width in world units (the demo's boards are 250)");
          }
        }
        needFile("target photo", photo.file, place);
        s.targets.push_back(photo);
      }
    }
    s.narration = Str(v, "narration");
    s.speech = Str(v, "speech");
    // Narration is the one spot file that may be left out; the picture, model and panorama are
    // required.
    if (!s.narration.empty()) needFile("narration", s.narration, place);
    s.picture = Str(v, "picture");
    needFile("picture", s.picture, place);
    s.model = Str(v, "model");
    needFile("model", s.model, place);
    if (const Value* size = v.Find("modelSize")) {
      s.modelSize = size->IsNumber() ? size->AsNumber() : 0;
      if (!(s.modelSize > 0 && s.modelSize <= 100000)) {
        problems.Add(kCityFile, place + ": \"modelSize\" " + size->Dump() + " is not a size",
                     "give the model's width on the target in world units (200 by default)");
      }
    }
    s.panorama = Str(v, "panorama");
    needFile("panorama", s.panorama, place);
    // Kept even when its fields had problems.
    city.spots.push_back(std::move(s));
  }
  if (const Value* tours = doc->Find("tours"); tours && tours->IsArray()) {
    for (size_t i = 0; i < tours->Size(); ++i) {
      const Value& v = tours->AsArray()[i];
      Tour t{Str(v, "folder"), Str(v, "title"), Str(v, "panorama")};
      const std::string place = "tours[" + std::to_string(i) + "]";
      // `seen` is complete by now, so a clash is found whichever spot holds the key.
      if (!ValidKey(t.folder) || seen.count(t.folder)) {
        problems.Add(kCityFile, place + ": the folder \"" + t.folder + "\" is not usable",
                     "give the tour a folder name of lower-case letters, digits, '_' or '-' that no spot's key has");
      }
      if (t.title.empty()) problems.Add(kCityFile, place + " has no \"title\"", "give the tour its title");
      needFile("panorama", t.panorama, place);
      city.tours.push_back(std::move(t));
    }
  }
  if (!city.ui.empty() && !fs::is_directory(city.Path(city.ui), ec)) {
    problems.Add(city.ui, "no such folder (the app's look, \"ui\")", "add the folder, or leave \"ui\" out");
  }
  return city;
}

}  // namespace kqcity
