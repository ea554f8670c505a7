// A city folder: the city file (city.json) and the files it names, one set per scenic spot:
// target photos with their printed width, a narration (or a text to speak), a picture, a 3D
// model and a panorama. docs/authoring.md describes the layout.
//
// ReadCity reads and checks the city file itself: its fields, the keys, that every named file
// exists. Whether the files decode is for the builder. Problems are collected, not thrown, so
// an operator sees every one of them in one run, each with its file and what to do.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kqcity {

// One thing wrong with a city folder: the file it is about (relative to the folder where it
// lies in it), what is wrong, and what to do about it.
struct Problem {
  std::string file;
  std::string what;
  std::string fix;
  std::string Text() const { return file + ": " + what + "; " + fix; }
};

class Problems {
 public:
  void Add(std::string file, std::string what, std::string fix) {
    // An error of the engine's file functions names the file already.
    if (what.rfind(file + ": ", 0) == 0) what.erase(0, file.size() + 2);
    list_.push_back({std::move(file), std::move(what), std::move(fix)});
  }
  void Append(const Problems& other) { list_.insert(list_.end(), other.list_.begin(), other.list_.end()); }
  bool Empty() const { return list_.empty(); }
  const std::vector<Problem>& List() const { return list_; }

 private:
  std::vector<Problem> list_;
};

struct TargetPhoto {
  std::string file;    // relative to the city folder, or absolute
  double width = 250;  // printed width in world units (the board's width on the target)
};

struct Spot {
  std::string key;   // lower-case letters, digits, '_' and '-': the name of every file made for it
  std::string name;  // the display name
  std::string text;  // the short text (the abstract)
  std::vector<TargetPhoto> targets;
  std::string narration;   // a recording (WAV, Ogg Vorbis, MP3, FLAC), or "" to speak `speech`
  std::string speech;      // what espeak-ng says when no recording is given ("" : name and text)
  std::string picture;     // PNG or JPEG
  std::string model;       // glTF 2.0 (.gltf, .glb) or a model template of the packs (.json)
  double modelSize = 200;  // the model's larger horizontal extent on the target, in world units
  std::string panorama;    // an equirectangular JPEG or PNG
};

// A tour page that no spot's key names: its folder, title and panorama.
struct Tour {
  std::string folder;
  std::string title;
  std::string panorama;
};

struct City {
  std::string dir;            // the city folder
  std::string name;           // the city's name
  std::string ui;             // the app's look (sprites and sounds) or "" for none
  std::string voice = "cmn";  // espeak-ng's voice for the narrations it speaks
  std::vector<Spot> spots;
  std::vector<Tour> tours;

  // A file named in the city file, as a path to open.
  std::string Path(const std::string& file) const;
};

inline constexpr const char* kCityFile = "city.json";

// The city of the folder `dir`, or nothing when its city file cannot be used at all; every
// problem found goes to `problems` (a city is answered with problems too: the builder stops
// before it builds anything when there are some).
std::optional<City> ReadCity(const std::string& dir, Problems& problems);

// Whether a key can name the files of a spot.
bool ValidKey(const std::string& key);

}  // namespace kqcity
