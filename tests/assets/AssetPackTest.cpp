/*
 * Builds small asset packs in memory, opens them and checks what comes out or which error is
 * given. The checks follow a pack through its stages: opening judges the layout, taking out judges
 * each payload, and instantiating joins a model to the mesh and picture it names. Damage is
 * therefore aimed at one stage at a time, with the earlier stages left sound. The helpers at the
 * top supply the shared packs and mesh bytes; the model tests also need the engine that their
 * fixture provides.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "AssetTestSupport.h"
#include "PackVerify.h"
#include "platform/assets/AssetPack.h"
#include "platform/assets/AssetPackBuilder.h"
#include "platform/base/Files.h"
#include "platform/draw/MeshData.h"
#include "platform/scene/Engine.h"

using engine::AssetKind;
using engine::AssetPack;
using engine::AssetPackBuilder;
using engine::Bytes;

namespace {

// The order of the calls matters, since tests index the assets by position: model 0, sprite 1,
// text 2, sound 3. There is no mesh in it, which keeps the pack at version 1; adding one would
// break the version check further down.
Bytes FourKinds() {
  return AssetPackBuilder()
      .AddModel("tower", asset_tests::ModelJson("tower"))
      .Add(AssetKind::Sprite, "photo", asset_tests::MakePng(5, 3, 10, 20, 30))
      .AddText("abstract", "青秀山位于南宁市东南")
      .Add(AssetKind::AudioClip, "voice", asset_tests::MakeWav(4000, 8000))
      .Build();
}

// A triangle's geometry; `last` is its third index.
engine::MeshGeometry Triangle(uint32_t last = 2) {
  // Flat arrays: nine position numbers make three vertices and six uv numbers make three pairs.
  // Valid indices are therefore 0 to 2, so the default is sound and a `last` of 7 points beyond
  // the vertices.
  engine::MeshGeometry g;
  g.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  g.uv = {0, 0, 1, 0, 0, 1};
  g.triangles = {0, 1, last};
  return g;
}
Bytes MeshBytes(uint32_t last) { return engine::EncodeMesh(Triangle(last)); }
// Drops one byte from a sound mesh while its counts stay as they were. The builder is then given
// the short bytes as the payload, so the mesh reader and not the checksum has to notice.
Bytes ShortMesh() {
  Bytes b = MeshBytes(2);
  b.pop_back();
  return b;
}

// Overwrites four bytes in little-endian order: 1000000 is 0x000F4240 and becomes 40 42 0F 00. The
// buffer does not grow, so `at + 3` must lie inside it.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

}  // namespace

TEST(AssetPack, TakesOutEveryKindInPackOrderAndTheyOutliveTheUnload) {
  // A pack with one asset of each kind, opened from bytes, taken out, then unloaded.
  const Bytes bytes = FourKinds();
  auto pack = AssetPack::Open(bytes.data(), bytes.size(), "four.kq");
  ASSERT_TRUE(pack) << pack.error();
  auto assets = (*pack)->LoadAllAssets();
  ASSERT_TRUE(assets) << assets.error();
  ASSERT_EQ(assets->size(), 4u);
  EXPECT_EQ((*assets)[0].name, "tower");
  ASSERT_TRUE((*assets)[0].model);
  EXPECT_EQ((*assets)[0].model->node->Find("name")->AsString(), "tower");
  const engine::SpritePtr sprite = (*assets)[1].sprite;
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->name, "photo");
  EXPECT_EQ(sprite->width, 5);
  EXPECT_EQ(sprite->height, 3);
  // Four bytes per pixel, 5 * 3 * 4 = 60; bytes 0 and 2 of the first pixel are its red and blue.
  ASSERT_EQ(sprite->rgba.size(), 5u * 3u * 4u);
  EXPECT_EQ(sprite->rgba[0], 10);
  EXPECT_EQ(sprite->rgba[2], 30);
  EXPECT_EQ((*assets)[2].text->text, "青秀山位于南宁市东南");
  const engine::AudioClipPtr clip = (*assets)[3].audio;
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->sampleRate, 8000);
  // 4000 frames at 8000 per second last half a second.
  EXPECT_FLOAT_EQ(clip->Length(), 0.5f);

  auto sprites = (*pack)->LoadAllSprites();
  ASSERT_TRUE(sprites);
  ASSERT_EQ(sprites->size(), 1u);
  // Compares pointers, not pixels: a second, equal copy of the picture would fail here.
  EXPECT_EQ(sprites->front(), sprite) << "taking out again answers the same sprite";

  (*pack)->Unload();
  EXPECT_FALSE((*pack)->IsLoaded());
  EXPECT_FALSE((*pack)->LoadAllAssets());
  // `sprite` and `clip` are read after the unload on purpose: what a caller still holds must stay
  // usable, although the pack itself now refuses to hand out anything.
  EXPECT_EQ(sprite->width, 5);
  EXPECT_EQ(clip->Frames(), 4000u);
}

TEST(AssetPack, RefusesEveryDamagedLayout) {
  // Damaged headers and tables, each of which must be refused without reading out of bounds.
  const Bytes good = AssetPackBuilder().AddText("a", "hello").AddText("b", "world").Build();
  // The first table entry follows the header directly. The cases below reach into it by offset:
  // kind at 0, reserved byte at 1, name length at 2, payload offset at 8, size at 16, and the name
  // itself after the fixed part.
  const size_t entry0 = AssetPack::kHeaderSize;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Each case changes one field and leaves the others sound, so a refusal can be traced to that
  // field. Header fields are hit by plain offsets: version at 4, flags at 6, count at 8, table
  // size at 12. Setting byte 23 or an entry's byte 15 fills the top byte of a 64-bit little-endian
  // number, which makes it huge. The mesh case works because `good` holds only texts and is thus
  // version 1.
  const Case cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }},
      {"bad magic", [](Bytes& b) { b[0] = 'X'; }},
      {"version 0", [](Bytes& b) { b[4] = 0; }},
      {"version 3", [](Bytes& b) { b[4] = 3; }},
      {"a mesh in a version 1 pack", [&](Bytes& b) { b[entry0] = 5; }},
      {"unknown flags", [](Bytes& b) { b[6] = 1; }},
      {"count beyond the table", [](Bytes& b) { Put32(b, 8, 1000000); }},
      {"table larger than the file", [](Bytes& b) { Put32(b, 12, 0xFFFFFFF0u); }},
      {"payload size larger than the file", [](Bytes& b) { b[23] = 0x7F; }},
      {"trailing byte", [](Bytes& b) { b.push_back(0); }},
      {"unknown kind", [&](Bytes& b) { b[entry0] = 9; }},
      {"reserved byte set", [&](Bytes& b) { b[entry0 + 1] = 1; }},
      {"empty name", [&](Bytes& b) { b[entry0 + 2] = 0; }},
      {"name past the table", [&](Bytes& b) { b[entry0 + 2] = 0xFF; }},
      {"offset past the payload", [&](Bytes& b) { b[entry0 + 8 + 7] = 0x10; }},
      {"size past the payload", [&](Bytes& b) { b[entry0 + 16] = 0xFF; }},
      {"size overflowing with the offset", [&](Bytes& b) { std::memset(&b[entry0 + 16], 0xFF, 8); }},
      {"name not UTF-8", [&](Bytes& b) { b[entry0 + AssetPack::kEntryFixedSize] = 0xC0; }},
  };
  for (const Case& c : cases) {
    // A fresh copy each time, so that damage does not add up from case to case.
    Bytes b = good;
    c.damage(b);
    auto pack = AssetPack::Open(b.data(), b.size(), "bad.kq");
    EXPECT_FALSE(pack) << c.what;
    // The error may be read only when opening failed; the check above does not end the test, so
    // the remaining cases still run.
    if (!pack) {
      EXPECT_NE(pack.error().find("bad.kq"), std::string::npos) << c.what << ": " << pack.error();
    }
  }
  // Every truncation of a sound pack is refused.
  for (size_t n = 0; n < good.size(); ++n) {
    // A vector of exactly n bytes, from none up to one short of the whole, so a read past the cut
    // also leaves the buffer instead of finding the rest of the pack.
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(AssetPack::Open(std::move(cut), "cut.kq")) << "cut at " << n;
  }
}

TEST(AssetPack, BadPayloadsFailWhenTakenOut) {
  // Packs whose layout is sound but whose payloads are not.
  struct Case {
    const char* what;
    Bytes pack;
    const char* error;
  };
  Bytes flipped = AssetPackBuilder().AddText("t", "some text").Build();
  // Changes one bit and no length, so the layout still holds and the pack opens; only the checksum
  // can tell.
  flipped.back() ^= 0x01;
  // Balanced brackets, 5000 levels deep: well-formed JSON, so nothing but the depth limit can
  // refuse it.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  // `error` is a part of the expected message, not all of it. Mind the brackets: `Bytes(40, 7)` is
  // forty bytes of value 7, while `Bytes{0xFF, 0xFE}` is those two bytes. 1e400 is valid JSON but
  // exceeds the largest double, about 1.8e308.
  const Case cases[] = {
      {"checksum", flipped, "checksum"},
      {"broken PNG", AssetPackBuilder().Add(AssetKind::Sprite, "s", Bytes(40, 7)).Build(), "not a PNG"},
      {"text not UTF-8", AssetPackBuilder().Add(AssetKind::Text, "t", Bytes{0xFF, 0xFE}).Build(), "UTF-8"},
      {"sound of another format", AssetPackBuilder().Add(AssetKind::AudioClip, "a", Bytes(64, 1)).Build(), "WAV"},
      {"model not JSON", AssetPackBuilder().AddModel("m", "{nope").Build(), "JSON"},
      {"model nested too deep", AssetPackBuilder().AddModel("m", deep).Build(), "too deep"},
      {"model not an object", AssetPackBuilder().AddModel("m", "[1]").Build(), "must be an object"},
      {"mesh of another format", AssetPackBuilder().Add(AssetKind::Mesh, "g", Bytes(40, 0)).Build(), "not a mesh"},
      {"mesh shorter than its counts", AssetPackBuilder().Add(AssetKind::Mesh, "g", ShortMesh()).Build(),
       "does not match its counts"},
      {"mesh index beyond its vertices", AssetPackBuilder().Add(AssetKind::Mesh, "g", MeshBytes(7)).Build(),
       "an index beyond the vertices"},
      {"model with a number out of range", AssetPackBuilder().AddModel("m", R"({"position": [1e400, 0, 0]})").Build(),
       "p.kq: model \"m\": a number is out of range"},
  };
  for (const Case& c : cases) {
    auto pack = AssetPack::Open(c.pack.data(), c.pack.size(), "p.kq");
    // Opening must succeed here; a refusal at this point would mean that the case tests the layout
    // and not the payload.
    ASSERT_TRUE(pack) << c.what;
    auto assets = (*pack)->LoadAllAssets();
    ASSERT_FALSE(assets) << c.what;
    EXPECT_NE(assets.error().find(c.error), std::string::npos) << c.what << ": " << assets.error();
  }
}

// The pack tool's check reads a pack as the app does and answers what is wrong with it, for
// every kind of bad input, as an error, never by ending the program.
TEST(AssetPack, VerifyAnswersTheAssetsOrWhatIsWrong) {
  testing_support::TempDir dir;
  const std::string good = dir.File("good.kq"), big = dir.File("big.kq"), none = dir.File("none.kq");
  ASSERT_TRUE(engine::files::WriteAllAtomic(good, FourKinds()));
  // The top level is an array as well, yet the number is what gets reported: it is refused before
  // the check that a model is an object.
  ASSERT_TRUE(engine::files::WriteAllAtomic(big, AssetPackBuilder().AddModel("m", "[1e400]").Build()));
  auto sound = kqpack::VerifyPack(good);
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_EQ(*sound, 4u);
  auto refused = kqpack::VerifyPack(big);
  ASSERT_FALSE(refused);
  // The whole message is compared: it names the file without its folder, although a full path was
  // passed.
  EXPECT_EQ(refused.error(), "big.kq: model \"m\": a number is out of range");
  EXPECT_FALSE(kqpack::VerifyPack(none));
}

class AssetPackModels : public testing_support::EngineTest {};

TEST_F(AssetPackModels, AVersion2PackCarriesItsMeshesAndPicturesAndVersion1PacksStayAsTheyWere) {
  // A model whose mesh names its geometry and picture, which travel in the same pack.
  const std::string json = R"({"name": "m", "components": [{"type": "MeshData", "fields": {
      "geometry": "g", "baseColorTexture": "t", "metallic": 0.5, "roughness": 0.25}}]})";
  const Bytes v2 = AssetPackBuilder()
                       .AddModel("m", json)
                       .Add(AssetKind::Mesh, "g", MeshBytes(2))
                       .Add(AssetKind::Sprite, "t", asset_tests::MakePng(4, 2, 200, 10, 10))
                       .Build();
  // Byte 4 is the low byte of the version; the mesh is what raises it to 2.
  EXPECT_EQ(v2[4], 2);
  auto pack = AssetPack::Open(v2.data(), v2.size(), "m.kq");
  ASSERT_TRUE(pack) << pack.error();
  auto model = (*pack)->LoadAsset(0);
  ASSERT_TRUE(model) << model.error();
  // Goes through the pack, not the engine alone, so that "g" and "t" are looked up among this
  // pack's assets.
  auto made = (*pack)->Instantiate(E(), *model->model);
  ASSERT_TRUE(made) << made.error();
  const auto* mesh = (*made)->GetComponent<engine::MeshData>();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->vertices.size(), 3u);
  // Vertex 1 is numbers 3 to 5 of the flat positions: 1, 0, 0.
  EXPECT_EQ(mesh->vertices[1].x, 1.0f);
  ASSERT_EQ(mesh->uv.size(), 3u);
  EXPECT_TRUE(mesh->Valid());
  ASSERT_NE(mesh->baseColorTexture, nullptr);
  EXPECT_EQ(mesh->baseColorTexture->width, 4);
  EXPECT_FLOAT_EQ(mesh->metallic, 0.5f);
  EXPECT_FLOAT_EQ(mesh->roughness, 0.25f);
  // The pack's pictures are its own: another pack's template does not find them.
  auto other = AssetPack::Open(AssetPackBuilder().AddModel("m", json).Build(), "other.kq");
  ASSERT_TRUE(other);
  auto otherModel = (*other)->LoadAsset(0);
  ASSERT_TRUE(otherModel);
  // The same template loads although its pack lacks "g" and "t"; only making the object fails. The
  // first pack is still open and has both names, so a lookup shared between packs would wrongly
  // succeed.
  EXPECT_FALSE(E().Instantiate(*otherModel->model));

  // A pack without meshes is still written and read as version 1.
  const Bytes v1 = FourKinds();
  EXPECT_EQ(v1[4], 1);
  auto old = AssetPack::Open(v1.data(), v1.size(), "four.kq");
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ((*old)->Version(), 1);
  EXPECT_TRUE((*old)->LoadAllAssets());
}

TEST_F(AssetPackModels, TemplateWithForeignComponentTypeMakesNothing) {
  // A model template naming a component type that is not meant for models (a camera).
  const Bytes bytes = asset_tests::ModelPack("evil", "Camera");
  auto pack = AssetPack::Open(bytes.data(), bytes.size(), "evil.kq");
  ASSERT_TRUE(pack);
  auto model = (*pack)->LoadAsset(0);
  // The type is refused while the template is loaded, before any object exists.
  ASSERT_FALSE(model);
  EXPECT_NE(model.error().find("\"Camera\" is not allowed"), std::string::npos) << model.error();

  // The engine refuses it too when a template somehow reaches it.
  auto doc = engine::Value::ParseJson(asset_tests::ModelJson("evil", "Camera"), "evil");
  auto tmpl = engine::ObjectTemplate::FromDocument("evil", std::make_shared<const engine::Value>(std::move(*doc)),
                                                   nullptr, "pack evil.kq");
  // Loading would refuse this template, so it is put together by hand; the cast is needed to fill
  // in its fields. `node` is a plain pointer into the document, which the template itself keeps
  // alive.
  auto mutableTmpl = std::const_pointer_cast<engine::ObjectTemplate>(tmpl);
  mutableTmpl->node = mutableTmpl->document.get();
  // The list the engine checks component types against; "Camera" is not in it.
  mutableTmpl->allowedTypes = std::make_shared<const std::set<std::string>>(AssetPack::EngineModelTypes());
  const size_t before = E().ObjectCount();
  EXPECT_FALSE(E().Instantiate(*tmpl));
  // Counted after a step too, so that an object left over from the refused call would show up.
  E().Step();
  EXPECT_EQ(E().ObjectCount(), before);
}

TEST_F(AssetPackModels, InstantiatedModelsCarryTheirMeshAndGoWithUnloadOfEverything) {
  // A sound model template made twice; unloading the pack with its objects removes both.
  const Bytes bytes = asset_tests::ModelPack("tower");
  auto pack = AssetPack::Open(bytes.data(), bytes.size(), "tower.kq");
  ASSERT_TRUE(pack);
  auto model = (*pack)->LoadAsset(0);
  ASSERT_TRUE(model) << model.error();
  auto a = (*pack)->Instantiate(E(), *model->model);
  auto b = (*pack)->Instantiate(E(), *model->model);
  ASSERT_TRUE(a && b);
  auto* mesh = (*a)->GetComponent<engine::MeshData>();
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->Valid());
  EXPECT_EQ(mesh->TriangleCount(), 1u);
  EXPECT_EQ((*a)->LocalPosition(), engine::Vector3(1, 2, 3));
  ASSERT_NE((*a)->FindChild("plate"), nullptr);
  // Taken while both objects are alive. After the unload `*a` and `*b` must not be followed any
  // more, whereas these references can still be asked and turn false once their object is gone.
  engine::ObjectRef ra(*a), rb(*b);
  (*pack)->Unload(true);
  // The step comes before the checks, so the engine has run a frame in which to finish removing
  // the objects.
  E().Step();
  EXPECT_FALSE(ra);
  EXPECT_FALSE(rb);
}
