/*
 * Runs a MeLoadBundle queue inside an engine whose application package is written afresh for each
 * test, and checks which frame each answer arrives in. Requests enter through LoadBundle, frames
 * are stepped by hand, and the handler from Record() appends every answer to got_ for comparison.
 * The table, the waiting requests and the loader pointers are static, so they outlive an engine
 * and are reset around each test. The engine's trace shows when a read started, which separates a
 * pack read from the package from one answered out of the table.
 */
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "PackageWriter.h"
#include "assets/MeLoadBundle.h"
#include "assets/Registration.h"
#include "core/API.h"
#include "platform/Platform.h"
#include "platform/ui/Button.h"

using engine::AssetPackPtr;
using guide::MeLoadBundle;

namespace {

// One call of a handler; pack is empty when the load failed or the bytes were no pack.
struct Delivery {
  uint64_t frame;
  std::string name;
  AssetPackPtr pack;
};

// An engine whose application package holds a few packs, with the queue on its own object.
class PackagedQueue : public ::testing::Test {
 protected:
  PackagedQueue() {
    // Must run before the engine exists: an entry left in the static table by an earlier test
    // would answer a request here without any read.
    guide::API::ResetState();
    MeLoadBundle::ResetState();
    package_ = dir_.File("guide.apk");
    // "a.b" is stored without .kq to exercise the extension rule, and broken.kq is 64 equal bytes
    // that do not open as a pack.
    const auto st = kqpack::WritePackage(package_, {{"assets/kq/abc.kq", asset_tests::TextPack("abc", "first")},
                                                    {"assets/kq/a.b", asset_tests::TextPack("ab", "dotted")},
                                                    {"assets/kq/second.kq", asset_tests::ModelPack("tower")},
                                                    {"assets/kq/broken.kq", engine::Bytes(64, 0x33)}});
    // EXPECT and not ASSERT, because googletest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(st) << st.error();
    auto settings = testing_support::TestSettings(dir_.Path());
    settings.packagePath = package_;
    engine_ = engine::MakeEngine(settings);
    engine_->Provide<engine::Downloader>(std::make_unique<engine::NetDownloader>(*engine_));
    loader_ = engine_->CreateObject("Loader")->AddComponent<MeLoadBundle>();
  }
  ~PackagedQueue() override {
    // The engine goes first, taking the loader with it, so the reset below also clears whatever
    // that teardown leaves in the static state.
    engine_.reset();
    MeLoadBundle::ResetState();
  }

  MeLoadBundle::Handler Record() {
    // The frame is read when the handler is called, not when the request is queued, so tests can
    // check the timing of each delivery.
    return [this](const std::string& name, AssetPackPtr pack) { got_.push_back({engine_->FrameCount(), name, pack}); };
  }
  std::string Url(const std::string& name) const { return "jar:file://" + package_ + "!/assets/kq/" + name; }
  // Counts started reads; an answer from the table adds none.
  size_t Reads() const { return engine_->GetTrace().Count(engine::kinds::kDownloadStart); }

  testing_support::TempDir dir_;
  std::string package_;
  std::unique_ptr<engine::Engine> engine_;
  MeLoadBundle* loader_ = nullptr;
  std::vector<Delivery> got_;
};

}  // namespace

TEST_F(PackagedQueue, LoadsOverFramesThroughThePackageAndAnswersRepeatsFromTheTable) {
  // One request queued before the first frame, then the same pack asked for twice more.
  loader_->LoadBundle("abc", Record());
  // Three frames are one short of a full load: the read starts in 1 and ends in 2, the pack opens
  // in 3, and the handler runs in 4.
  engine_->RunFrames(3);
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(engine_->GetTrace().Last(engine::kinds::kDownloadStart)->Get("url"), Url("abc.kq"));
  EXPECT_EQ(engine_->GetTrace().Last(engine::kinds::kDownloadStart)->frame, 1u);
  EXPECT_EQ(engine_->GetTrace().Last(engine::kinds::kDownloadDone)->frame, 2u);
  engine_->Step();
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].frame, 4u) << "read in frame 2, opened at the end of 3, delivered at the end of 4";
  EXPECT_EQ(got_[0].name, "abc.kq");
  ASSERT_TRUE(got_[0].pack);
  EXPECT_EQ(got_[0].pack->LoadAsset(0)->text->text, "first");
  EXPECT_EQ(MeLoadBundle::BundleTable.at("abc.kq"), got_[0].pack);

  // Both spellings lead to the key "abc.kq", so neither reads again. One request leaves the queue
  // per frame, which puts the answers in frames 5 and 6.
  loader_->LoadBundle("abc.kq", Record());
  loader_->LoadBundle("abc", Record());
  engine_->RunFrames(2);
  ASSERT_EQ(got_.size(), 3u);
  EXPECT_EQ(got_[1].frame, 5u) << "answered in the frame it leaves the queue";
  EXPECT_EQ(got_[2].frame, 6u);
  EXPECT_EQ(got_[1].pack, got_[0].pack);
  EXPECT_EQ(got_[2].name, "abc.kq");
  EXPECT_EQ(Reads(), 1u);
}

TEST_F(PackagedQueue, NameExtensionRuleAndServingOrder) {
  // Three requests queued in one frame, one with a dot in its name, one for a missing file.
  loader_->LoadBundle("a.b", Record());
  // A name without a dot gets ".kq" appended, while "a.b" is used as it stands. Loads run one at a
  // time: the first takes frames 1 to 4, this one 5 to 8, and the missing file starts in 9 and
  // fails in 10.
  loader_->LoadBundle("second", Record());
  loader_->LoadBundle("missing", Record());
  // Two frames more than the last answer needs, so a surplus delivery would show up in the count.
  engine_->RunFrames(12);
  ASSERT_EQ(got_.size(), 3u);
  EXPECT_EQ(got_[0].name, "a.b");
  EXPECT_EQ(got_[0].frame, 4u);
  EXPECT_EQ(got_[1].name, "second.kq");
  EXPECT_EQ(got_[1].frame, 8u) << "the second waits until the first has finished";
  EXPECT_EQ(got_[2].name, "missing.kq");
  EXPECT_EQ(got_[2].frame, 10u) << "a missing file answers as soon as its read fails";
  EXPECT_FALSE(got_[2].pack);
  // A failed read leaves no entry, unlike a file that was read but is no pack, which does get one.
  EXPECT_EQ(MeLoadBundle::BundleTable.count("missing.kq"), 0u);
  const auto starts = engine_->GetTrace().OfKind(engine::kinds::kDownloadStart);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0]->Get("url"), Url("a.b"));
  EXPECT_EQ(starts[1]->frame, 5u);
  EXPECT_EQ(starts[2]->frame, 9u);
}

TEST_F(PackagedQueue, ClearSilencesTheRunningLoadButNotItsFailure) {
  // Clear while a load runs and another waits; then Clear while a missing file is read.
  loader_->LoadBundle("abc", Record());
  loader_->LoadBundle("second", Record());
  // After one frame "abc" has left the queue and is being read while "second" still waits, so
  // Clear meets both states at once.
  engine_->Step();
  loader_->Clear();
  engine_->RunFrames(10);
  EXPECT_TRUE(got_.empty());
  ASSERT_EQ(MeLoadBundle::BundleTable.count("abc.kq"), 1u) << "the running load still stores its pack";
  EXPECT_TRUE(MeLoadBundle::BundleTable.at("abc.kq"));
  EXPECT_EQ(MeLoadBundle::BundleTable.count("second.kq"), 0u);
  EXPECT_EQ(MeLoadBundle::WaitingCount(), 0u);

  loader_->LoadBundle("missing", Record());
  engine_->Step();
  loader_->Clear();
  engine_->RunFrames(3);
  // Clear suppressed the answer of the successful load above, but a failed read still calls its
  // handler, with an empty pack.
  ASSERT_EQ(got_.size(), 1u);
  EXPECT_EQ(got_[0].name, "missing.kq");
  EXPECT_FALSE(got_[0].pack);
}

TEST_F(PackagedQueue, BytesThatAreNoPackAreRememberedAsNothing) {
  // A packaged file that is not a pack, asked for twice.
  loader_->LoadBundle("broken", Record());
  loader_->LoadBundle("broken", Record());
  engine_->RunFrames(6);
  ASSERT_EQ(got_.size(), 2u);
  EXPECT_FALSE(got_[0].pack);
  EXPECT_FALSE(got_[1].pack);
  EXPECT_EQ(got_[1].frame, 5u);
  EXPECT_EQ(Reads(), 1u);
  // The key is present although there is no pack behind it; that entry answers the second request
  // in frame 5 without another read.
  EXPECT_EQ(MeLoadBundle::BundleTable.count("broken.kq"), 1u);
  EXPECT_TRUE(engine_->Log().Contains("packaged pack broken.kq is no asset pack: broken.kq: not an asset pack"));
}

TEST_F(PackagedQueue, UnloadOperationsAndTheLoaderSurvivingSceneLoads) {
  // Two packs in the table, a model made from one, and each unload operation.
  loader_->LoadBundle("abc", Record());
  loader_->LoadBundle("second", Record());
  engine_->RunFrames(8);
  ASSERT_EQ(got_.size(), 2u);
  AssetPackPtr abc = got_[0].pack, second = got_[1].pack;
  auto model = second->LoadAsset(0);
  ASSERT_TRUE(model) << model.error();
  engine::ObjectRef tower(*second->Instantiate(*engine_, *model->model));
  // Taken out before the pack is unloaded, to show below that the asset does not depend on the
  // pack staying loaded.
  auto text = abc->LoadAsset(0)->text;

  engine_->RegisterScene("Other", [](engine::Engine& e) { e.CreateObject("other"); });
  ASSERT_TRUE(engine_->LoadSceneNow("Other"));
  EXPECT_TRUE(MeLoadBundle::self) << "the loader is kept across scene loads";
  EXPECT_EQ(MeLoadBundle::obj.Get(), &loader_->Object());
  // Instantiated again after the scene change, so the check after UnLoadAllBundle concerns an
  // object made in the current scene.
  tower = *second->Instantiate(*engine_, *model->model);

  loader_->UnLoadBundle(abc);
  EXPECT_EQ(MeLoadBundle::BundleTable.count("abc.kq"), 0u);
  EXPECT_FALSE(abc->IsLoaded());
  EXPECT_EQ(text->text, "first") << "assets taken out stay valid";

  // Opened directly and never entered in the table: unloading it must work by the pack itself and
  // leave the one remaining entry, second.kq, alone.
  auto stray = engine::AssetPack::Open(asset_tests::TextPack("x", "y"), "stray.kq");
  loader_->UnLoadBundle(*stray);
  EXPECT_FALSE((*stray)->IsLoaded());
  EXPECT_EQ(MeLoadBundle::BundleTable.size(), 1u);

  loader_->UnLoadBundle(std::string("nothing.kq"));
  EXPECT_EQ(MeLoadBundle::BundleTable.size(), 1u);
  loader_->UnLoadAllBundle(false);
  // The step lets any destruction put off to the end of the frame take place, so finding tower
  // alive afterwards means it was really spared.
  engine_->Step();
  EXPECT_TRUE(MeLoadBundle::BundleTable.empty());
  EXPECT_FALSE(second->IsLoaded());
  EXPECT_TRUE(tower) << "without v the objects made from the pack stay";

  // Loaded again, then the loader destroyed: everything goes with it.
  got_.clear();
  loader_->LoadBundle("second", Record());
  engine_->RunFrames(4);
  ASSERT_EQ(got_.size(), 1u);
  auto again = got_[0].pack->LoadAsset(0);
  engine::ObjectRef made(*got_[0].pack->Instantiate(*engine_, *again->model));
  // Unlike UnLoadAllBundle(false), destroying the loader also removes objects made from its packs;
  // they are checked one step later than the table and the pack.
  engine_->Destroy(&loader_->Object());
  engine_->Step();
  EXPECT_TRUE(MeLoadBundle::BundleTable.empty());
  EXPECT_FALSE(got_[0].pack->IsLoaded());
  engine_->Step();
  EXPECT_FALSE(made);
}

TEST_F(PackagedQueue, SceneFilesPlaceTheQueueAndBindItsOperations) {
  // A scene file with the queue and a button bound to its Clear; the registration is the app's.
  guide::RegisterAssetComponents(engine_->Registry());
  // The fixture's loader has to be gone at once, so that the static obj and self refer to the one
  // the scene file creates.
  engine_->DestroyImmediate(&loader_->Object());
  auto doc = engine::Value::ParseJson(R"({"format": "guide-scene", "version": 1, "objects": [
    {"name": "Packs", "components": [{"type": "MeLoadBundle"}]},
    {"name": "Drop", "components": [{"type": "Button", "fields": {
      "onClick": [{"target": {"ref": "Packs", "component": "MeLoadBundle"}, "op": "Clear"}]}}]},
    {"name": "Loader", "components": [{"type": "LoadAsset"}]}]})",
                                      "packs.json");
  ASSERT_TRUE(doc);
  ASSERT_TRUE(
      engine_->LoadSceneFromValue(std::make_shared<const engine::Value>(std::move(*doc)), "Packs", "packs.json"));
  ASSERT_EQ(MeLoadBundle::obj.Get(), engine_->Find("Packs"));
  MeLoadBundle::self->LoadBundle("abc", Record());
  // Pressed before any frame runs, so Clear drops a request that is still waiting. The five frames
  // that follow exceed the four a load takes, so a surviving request would have been delivered.
  engine_->Find("Drop")->GetComponent<engine::Button>()->Press();
  engine_->RunFrames(5);
  EXPECT_TRUE(got_.empty());
  EXPECT_EQ(MeLoadBundle::WaitingCount(), 0u);
}
