// The city builder over small city folders made here: a sound folder builds, a rebuild redoes
// only what a change touches, every broken folder is named with its file and what to do, and
// the glTF reader's model reaches the pack as the app takes it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "CityBuilder.h"
#include "GltfModel.h"
#include "PackVerify.h"
#include "platform/assets/AssetPack.h"
#include "platform/base/Files.h"
#include "platform/base/Value.h"
#include "platform/vision/detail/TargetDatabase.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using engine::Value;

namespace {

// A board a camera tracker finds: shapes at every scale over the whole picture.
void WriteBoard(const std::string& path, uint32_t seed) {
  std::mt19937 rng(seed);
  cv::Mat m(480, 640, CV_8UC3, cv::Scalar(245, 250, 250));
  auto shapes = [&](int count, int minSize, int spread) {
    for (int i = 0; i < count; ++i) {
      const cv::Scalar c(rng() % 256, rng() % 256, rng() % 200);
      const cv::Point p(int(rng() % 640), int(rng() % 480));
      const int size = minSize + int(rng() % spread);
      if (rng() % 2) {
        cv::rectangle(m, p, p + cv::Point(size, int(size * (0.3 + (rng() % 100) / 60.0))), c, cv::FILLED);
      } else {
        cv::circle(m, p, size / 2, c, cv::FILLED);
      }
    }
  };
  shapes(40, 40, 80);
  shapes(160, 14, 30);
  shapes(420, 4, 12);
  cv::rectangle(m, {0, 0}, {639, 479}, cv::Scalar(0, 0, 0), 14);
  cv::imwrite(path, m);
}

// Mono 16-bit sound of a tone, in the format libsndfile writes for `format`.
void WriteSound(const std::string& path, int format, double seconds = 1.0) {
  SF_INFO info{};
  info.channels = 1;
  info.samplerate = 22050;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<float> pcm(size_t(22050 * seconds));
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = 0.4f * std::sin(float(i) * 0.05f);
  sf_writef_float(f, pcm.data(), sf_count_t(pcm.size()));
  sf_close(f);
}

std::string Base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
    out += k[(n >> 18) & 63];
    out += k[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? k[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? k[n & 63] : '=';
  }
  return out;
}

// A glTF of one triangle in a node moved 2 along x and scaled by 2, with a base colour.
std::string TriangleGltf(const std::string& scenes = "\"scene\": 0, \"scenes\": [{\"nodes\": [0]}],") {
  const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const std::string blob(reinterpret_cast<const char*>(v), sizeof v);
  return "{\"asset\": {\"version\": \"2.0\"}, " + scenes +
         " \"nodes\": [{\"mesh\": 0, \"translation\": [2, 0, 0], \"scale\": [2, 2, 2]}],"
         " \"meshes\": [{\"primitives\": [{\"attributes\": {\"POSITION\": 0}, \"material\": 0}]}],"
         " \"materials\": [{\"pbrMetallicRoughness\": {\"baseColorFactor\": [0.8, 0.2, 0.1, 1]}}],"
         " \"accessors\": [{\"bufferView\": 0, \"componentType\": 5126, \"count\": 3, \"type\": \"VEC3\","
         " \"min\": [0, 0, 0], \"max\": [1, 1, 0]}],"
         " \"bufferViews\": [{\"buffer\": 0, \"byteLength\": 36}],"
         " \"buffers\": [{\"byteLength\": 36, \"uri\": \"data:application/octet-stream;base64," +
         Base64(blob) + "\"}]}";
}

void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(engine::files::WriteAllAtomic(path, text));
}

// A city folder of two spots with every file it names, each spot's its own.
struct CityFixture {
  CityFixture() {
    for (const char* key : {"east", "west"}) {
      const std::string d = dir_.File(std::string("city/") + key);
      fs::create_directories(d);
      WriteBoard(d + "/board.png", key[0] == 'e' ? 7 : 8);
      cv::Mat picture(300, 400, CV_8UC3, cv::Scalar(40, 120, 200));
      cv::imwrite(d + "/photo.jpg", picture);
      cv::Mat pano(256, 512, CV_8UC3, cv::Scalar(200, 160, 90));
      cv::imwrite(d + "/pano.jpg", pano);
      WriteSound(d + "/voice.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      WriteText(d + "/model.gltf", TriangleGltf());
    }
    WriteCity();
  }

  std::string CityDir() { return dir_.File("city"); }
  std::string Out() { return dir_.File("out"); }

  Value Spot(const std::string& key, const std::string& name) {
    Value::Object s;
    s.emplace_back("key", Value(key));
    s.emplace_back("name", Value(name));
    s.emplace_back("text", Value(name + "的简介。"));
    Value::Object photo;
    photo.emplace_back("photo", Value(key + "/board.png"));
    photo.emplace_back("width", Value(250));
    Value::Array targets;
    targets.emplace_back(Value(std::move(photo)));
    s.emplace_back("targets", Value(std::move(targets)));
    s.emplace_back("narration", Value(key + "/voice.wav"));
    s.emplace_back("picture", Value(key + "/photo.jpg"));
    s.emplace_back("model", Value(key + "/model.gltf"));
    s.emplace_back("panorama", Value(key + "/pano.jpg"));
    return Value(std::move(s));
  }

  // city.json with the spots as `edit` leaves them.
  void WriteCity(const std::function<void(Value::Array&)>& edit = {}) {
    Value::Array spots;
    spots.push_back(Spot("east", "东门"));
    spots.push_back(Spot("west", "西门"));
    if (edit) edit(spots);
    Value::Object doc;
    doc.emplace_back("format", Value("guide-city"));
    doc.emplace_back("version", Value(1));
    doc.emplace_back("name", Value("试验城"));
    doc.emplace_back("spots", Value(std::move(spots)));
    WriteText(CityDir() + "/city.json", Value(std::move(doc)).Dump());
  }

  kqcity::BuildReport Build(int jobs = 2) {
    kqcity::BuildOptions o;
    o.cityDir = CityDir();
    o.out = Out();
    const std::string src = testing_support::SourceDir();
    o.three = "/usr/share/javascript/three/three.min.js";
    o.viewer = src + "/tools/democity/viewer";
    o.sceneScript = src + "/tools/authoring/make_ar_scene.py";
    o.appScenes = src + "/content/scenes";
    o.jobs = jobs;
    return kqcity::BuildCity(o);
  }

  static std::string Problems(const kqcity::BuildReport& r) {
    std::string all;
    for (const auto& p : r.problems.List()) all += p.Text() + "\n";
    return all;
  }

  testing_support::TempDir dir_;
};

class CityFolder : public ::testing::Test, public CityFixture {};

// A sound folder builds everything the guide reads: packs of every kind for every spot, the
// tour pages and their viewer, the target database with one target per spot, the AR scene with
// its catalogue in the city's order, and the reports.
TEST_F(CityFolder, BuildsEverythingTheGuideReads) {
  // The west gate's print was photographed twice: both photos serve its one target.
  WriteBoard(CityDir() + "/west/board2.png", 11);
  WriteCity([&](Value::Array& spots) {
    Value::Object s = spots[1].AsObject();
    for (auto& [name, v] : s) {
      if (name != "targets") continue;
      Value::Array targets = v.AsArray();
      Value::Object second;
      second.emplace_back("photo", Value("west/board2.png"));
      targets.emplace_back(Value(std::move(second)));
      v = Value(std::move(targets));
    }
    spots[1] = Value(std::move(s));
  });
  const kqcity::BuildReport r = Build();
  ASSERT_TRUE(r.problems.Empty()) << Problems(r);
  const std::string assets = Out() + "/server/orbel/android/assets/";
  for (const char* key : {"east", "west"}) {
    SCOPED_TRACE(key);
    for (const std::string& pack : {std::string("image/") + key + "_image.kq", std::string("text/") + key + ".kq",
                                    std::string("audio/") + key + ".kq", std::string("mould/") + key + ".kq"}) {
      auto verified = kqpack::VerifyPack(assets + pack);  // every asset taken out as the app takes it
      ASSERT_TRUE(verified) << verified.error();
      // A model's pack holds its template and the template's mesh.
      EXPECT_EQ(*verified, pack.rfind("mould/", 0) == 0 ? 2u : 1u);
    }
    EXPECT_TRUE(fs::exists(Out() + "/server/pano/" + key + "/tour.html"));
    EXPECT_TRUE(fs::exists(Out() + "/server/pano/" + key + "/panorama.jpg"));
    EXPECT_TRUE(fs::exists(Out() + "/targets/" + key + ".png"));
  }
  EXPECT_TRUE(fs::exists(Out() + "/server/pano/lib/three.min.js"));
  EXPECT_TRUE(fs::exists(Out() + "/guide-package.zip"));
  EXPECT_TRUE(fs::exists(Out() + "/scenes/Home.json"));
  auto db = engine::TargetDatabase::Load(Out() + "/targets.kqtdb");
  ASSERT_TRUE(db) << db.error();
  ASSERT_EQ(db->Size(), 3u);
  EXPECT_EQ(db->Targets()[0].name, "east");
  EXPECT_EQ(db->Targets()[1].geometry.printedWidth, 250.0f);
  EXPECT_EQ(db->Targets()[2].name, "west@2");
  EXPECT_TRUE(fs::exists(Out() + "/targets/west@2.png"));
  auto catalogue = Value::ReadJsonFile(Out() + "/scenes/catalogue.json");
  ASSERT_TRUE(catalogue) << catalogue.error();
  EXPECT_EQ(catalogue->Find("spots")->AsArray()[1].Find("name")->AsString(), "西门");
  auto scene = engine::files::ReadAll(Out() + "/scenes/Scene/main_2018.json");
  ASSERT_TRUE(scene);
  EXPECT_NE(std::string(scene->begin(), scene->end()).find("\"trackerName\": \"west\""), std::string::npos);
  ASSERT_EQ(r.spots.size(), 2u);
  EXPECT_GE(r.spots[0].score, 75);
  EXPECT_NEAR(r.spots[0].narrationSeconds, 1.0, 0.01);
  EXPECT_EQ(r.spots[0].triangles, 1u);
  EXPECT_EQ(r.spots[0].panoramaWidth, 512);
  const std::string html = kqcity::ReportHtml(r);
  EXPECT_NE(html.find("report/east-target.jpg"), std::string::npos);
  EXPECT_TRUE(fs::exists(Out() + "/report/east-target.jpg"));
  EXPECT_NE(kqcity::ReportText(r).find("west"), std::string::npos);
}

// A rebuild does only what a change touched: nothing after no change, the one narration pack
// after its recording changed, the target and the database after a board changed, and a spot
// taken out of the city takes its files along.
TEST_F(CityFolder, RebuildRedoesOnlyWhatAChangeTouches) {
  ASSERT_TRUE(Build().problems.Empty());
  const std::string audio = Out() + "/server/orbel/android/assets/audio/east.kq";
  const auto before = engine::files::ReadAll(audio);

  kqcity::BuildReport again = Build();
  EXPECT_EQ(again.stepsDone, 0u);

  WriteSound(CityDir() + "/east/voice.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2.0);
  again = Build();
  ASSERT_TRUE(again.problems.Empty()) << Problems(again);
  EXPECT_EQ(again.stepsDone, 1u);
  EXPECT_NE(*engine::files::ReadAll(audio), *before);
  EXPECT_NEAR(again.spots[0].narrationSeconds, 2.0, 0.01);

  WriteBoard(CityDir() + "/west/board.png", 99);
  again = Build();
  EXPECT_EQ(again.stepsDone, 2u);  // the spot's target and the city's database

  WriteCity([](Value::Array& spots) { spots.pop_back(); });
  again = Build();
  ASSERT_TRUE(again.problems.Empty()) << Problems(again);
  EXPECT_FALSE(fs::exists(Out() + "/server/orbel/android/assets/mould/west.kq"));
  EXPECT_FALSE(fs::exists(Out() + "/server/pano/west"));
  EXPECT_EQ(engine::TargetDatabase::Load(Out() + "/targets.kqtdb")->Size(), 1u);
}

// Narrations come as WAV, Ogg Vorbis, MP3 or FLAC; what is not WAV or Ogg goes into the pack
// as Ogg Vorbis, and every one plays as long as its recording.
TEST_F(CityFolder, NarrationsOfEveryKindReachThePack) {
  const struct {
    const char* file;
    int format;
  } kinds[] = {{"voice.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
               {"voice.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
               {"voice.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.file);
    WriteSound(CityDir() + "/east/" + k.file, k.format, 1.5);
    WriteCity([&](Value::Array& spots) {
      Value::Object s = spots[0].AsObject();
      for (auto& [name, v] : s) {
        if (name == "narration") v = Value(std::string("east/") + k.file);
      }
      spots[0] = Value(std::move(s));
    });
    const kqcity::BuildReport r = Build();
    ASSERT_TRUE(r.problems.Empty()) << Problems(r);
    EXPECT_NEAR(r.spots[0].narrationSeconds, 1.5, 0.1);
    auto bytes = engine::files::ReadAll(Out() + "/server/orbel/android/assets/audio/east.kq");
    auto pack = engine::AssetPack::Open(std::move(*bytes), "east.kq");
    ASSERT_TRUE(pack);
    auto clip = (*pack)->LoadAllAssets();
    ASSERT_TRUE(clip) << clip.error();
  }
}

// Every broken city folder is named with its file and what to do, and nothing of the guide is
// built from it.
TEST_F(CityFolder, EveryBrokenFolderNamesItsFileAndTheFix) {
  const struct {
    const char* what;
    std::function<void(CityFixture&)> breakIt;
    const char* file;     // the end of the problem's file
    const char* message;  // a part of its text
  } cases[] = {
      {"a missing file", [](CityFixture& f) { fs::remove(f.CityDir() + "/west/photo.jpg"); }, "west/photo.jpg",
       "no such file (the picture of spots[1] \"west\"); add the file"},
      {"an unreadable picture",
       [](CityFixture& f) { WriteText(f.CityDir() + "/east/photo.jpg", "not a picture at all"); }, "east/photo.jpg",
       "cannot be read as a picture; save the spot's picture as PNG or JPEG"},
      {"a model without a scene", [](CityFixture& f) { WriteText(f.CityDir() + "/east/model.gltf", TriangleGltf("")); },
       "east/model.gltf", "the model has no scene; export the model as glTF 2.0"},
      {"a narration that does not decode",
       [](CityFixture& f) { WriteText(f.CityDir() + "/west/voice.wav", "RIFF....WAVEfmt broken"); }, "west/voice.wav",
       "the narration does not decode"},
      {"two spots with one key",
       [](CityFixture& f) { f.WriteCity([&](Value::Array& spots) { spots[1] = f.Spot("east", "又一个东门"); }); },
       "city.json", "spots[1] \"east\" has the key of spots[0]; give every spot a key of its own"},
      {"a photo that scores low",
       [](CityFixture& f) {
         cv::Mat flat(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
         cv::rectangle(flat, {200, 150}, {440, 330}, cv::Scalar(90, 90, 90), cv::FILLED);
         cv::imwrite(f.CityDir() + "/east/board.png", flat);
       },
       "east/board.png", "below the threshold of 75"},
      {"a city file that is no JSON", [](CityFixture& f) { WriteText(f.CityDir() + "/city.json", "{\"spots\": ["); },
       "city.json", "not JSON"},
      {"a key that cannot name files",
       [](CityFixture& f) { f.WriteCity([&](Value::Array& spots) { spots[1] = f.Spot("../west", "西门"); }); },
       "city.json", "the key is not usable"},
      {"a spot without a recording and no speech synthesiser",
       [](CityFixture& f) {
         f.WriteCity([&](Value::Array& spots) {
           Value::Object s;
           for (auto& m : spots[0].AsObject()) {
             if (m.first != "narration") s.push_back(m);
           }
           spots[0] = Value(std::move(s));
         });
       },
       "city.json", "has no narration and no espeak-ng is there to speak its text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CityFixture fresh;
    c.breakIt(fresh);
    const kqcity::BuildReport r = fresh.Build();
    bool named = false;
    for (const auto& p : r.problems.List()) {
      named = named || (p.file.ends_with(c.file) && p.Text().find(c.message) != std::string::npos);
    }
    EXPECT_TRUE(named) << "said instead:\n" << Problems(r);
    EXPECT_FALSE(fs::exists(fresh.Out() + "/targets.kqtdb"));
  }
}

// A glTF model becomes a template of the packs: placed by its node, mirrored into the engine's
// left-handed space with its triangles turned back, its larger extent the model size, standing
// on the ground plate, with the material's factors; its geometry travels beside the template.
TEST(GltfModel, TemplateKeepsGeometryPlacementAndColour) {
  testing_support::TempDir dir;
  WriteText(dir.File("m.gltf"), TriangleGltf());
  auto model = kqcity::ConvertGltf(dir.File("m.gltf"), "spot", 100);
  ASSERT_TRUE(model) << model.error();
  EXPECT_EQ(model->triangles, 1u);
  auto doc = Value::ParseJson(model->templateJson, "template");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(doc->Find("name")->AsString(), "spot");
  const Value& plate = doc->Find("children")->AsArray()[0];
  EXPECT_EQ(plate.Find("components")->AsArray()[0].Find("type")->AsString(), "Diban");
  const Value& part = doc->Find("children")->AsArray()[1].Find("children")->AsArray()[0];
  const Value* mesh = part.Find("components")->AsArray()[0].Find("fields");
  ASSERT_EQ(mesh->Find("geometry")->AsString(), "mesh0");
  ASSERT_EQ(model->meshes.size(), 1u);
  const engine::MeshGeometry& g = model->meshes[0].second;
  ASSERT_EQ(g.positions.size(), 9u);
  // The triangle (0,0,0) (1,0,0) (0,1,0), scaled by its node to 2 and shown 100 wide: x from
  // -50 to 50, y from the plate's top (6) to 106, z 0; winding turned (0, 2, 1).
  EXPECT_DOUBLE_EQ(g.positions[0], -50);
  EXPECT_DOUBLE_EQ(g.positions[3], 50);
  EXPECT_DOUBLE_EQ(g.positions[7], 106);
  EXPECT_DOUBLE_EQ(g.positions[1], 6);
  EXPECT_EQ(g.triangles[1], 2u);
  EXPECT_EQ(g.triangles[2], 1u);
  const auto& colour = mesh->Find("color")->AsArray();
  EXPECT_DOUBLE_EQ(colour[0].AsNumber(), 0.8);
  EXPECT_DOUBLE_EQ(colour[2].AsNumber(), 0.1);
  // glTF's defaults where the material gives no factors: fully metallic and rough.
  EXPECT_DOUBLE_EQ(mesh->Find("metallic")->AsNumber(), 1);
  EXPECT_DOUBLE_EQ(mesh->Find("roughness")->AsNumber(), 1);
  EXPECT_EQ(mesh->Find("baseColorTexture"), nullptr);

  // A file may claim any count: an accessor of a trillion vertices is an error, not an
  // allocation of terabytes.
  std::string huge = TriangleGltf();
  huge.replace(huge.find("\"count\": 3"), 10, "\"count\": 1000000000000");
  WriteText(dir.File("huge.gltf"), huge);
  auto claimed = kqcity::ConvertGltf(dir.File("huge.gltf"), "spot", 100);
  ASSERT_FALSE(claimed);
  EXPECT_NE(claimed.error().find("elements, more than"), std::string::npos) << claimed.error();

  WriteText(dir.File("empty.gltf"), "{\"asset\": {\"version\": \"2.0\"}, \"scenes\": [{\"nodes\": []}]}");
  auto empty = kqcity::ConvertGltf(dir.File("empty.gltf"), "spot", 100);
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().find("holds no mesh"), std::string::npos) << empty.error();
}

}  // namespace

namespace {

// The demo city is a city folder like any: what the builder made of it is the default content,
// the authored AR scene and its catalogue byte for byte, and one target per spot of it.
TEST(DemoCity, TheBuildersSceneAndCatalogueAreTheAuthoredOnes) {
  const std::string built = std::string(GUIDE_CONTENT_DIR) + "/scenes/";
  const std::string authored = testing_support::SourceDir() + "/content/scenes/";
  for (const char* file : {"Scene/main_2018.json", "catalogue.json"}) {
    SCOPED_TRACE(file);
    auto a = engine::files::ReadAll(built + file);
    auto b = engine::files::ReadAll(authored + file);
    ASSERT_TRUE(a && b) << "build the demo city first";
    EXPECT_TRUE(*a == *b) << "run tools/authoring/make_ar_scene.py after changing the demo city's spots";
  }
  auto db = engine::TargetDatabase::Load(std::string(GUIDE_CONTENT_DIR) + "/targets.kqtdb");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ(db->Size(), 43u);
}

}  // namespace
