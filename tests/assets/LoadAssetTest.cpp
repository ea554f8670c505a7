#include <gtest/gtest.h>

#include <filesystem>

#include "AssetTestSupport.h"
#include "assets/LoadAsset.h"
#include "core/API.h"
#include "core/DebugTools.h"
#include "core/Messages.h"
#include "core/TraceKinds.h"
#include "platform/base/Files.h"

using asset_tests::AssetFetchTest;
using assetserver::Fault;
using engine::Bytes;
using guide::API;

namespace {

class Fetches : public AssetFetchTest {
 protected:
  size_t Loaders() { return E().FindComponents<guide::LoadAsset>(true).size(); }
  std::string ImageUrl(const std::string& key) {
    return API::PathURL + API::assetsType_image + key + "_image" + API::extend;
  }
  std::string ModelUrl(const std::string& key) { return API::PathURL + API::assetsType_mould + key + API::extend; }
  std::string TextUrl(const std::string& key) { return API::PathURL + API::assetsType_text + key + API::extend; }
  std::string AudioUrl(const std::string& key) { return API::PathURL + API::assetsType_audio + key + API::extend; }

  // Requests the model of `key` like the gesture component does: the receiver clears the gate.
  void RequestModel(const std::string& key, engine::ObjectRef& made, std::string& failure, int& calls) {
    API::LoadAssetsBundleModel(
        key, ModelUrl(key),
        [&](engine::ObjectRef o) {
          ++calls;
          API::loading = false;
          made = o;
        },
        [&](const std::string& why) {
          ++calls;
          failure = why;
        });
  }

  static std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    return out;
  }
};

}  // namespace

TEST_F(Fetches, FirstFetchDownloadsAndFillsTheCacheTheSecondReadsTheFileAndWritesNothing) {
  // A picture fetched twice: from the asset server, then from the cache.
  const Bytes pack = asset_tests::SpritePack("qingxiushan", 6, 4);
  Serve("image/qingxiushan_image.kq", pack);
  const std::string cache = CacheOf("image/qingxiushan_image.kq");
  ASSERT_FALSE(engine::files::DirectoryExists(data_.Path() + "/assets/image"));

  std::vector<engine::SpritePtr> got;
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr s) { got.push_back(s); });
  EXPECT_TRUE(got.empty()) << "never inside the requesting call";
  EXPECT_EQ(T().Last(engine::kinds::kDownloadStart)->Get("url"), UrlOf("image/qingxiushan_image.kq"));
  EXPECT_TRUE(Logged("load:" + UrlOf("image/qingxiushan_image.kq")));
  ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->width, 6);
  EXPECT_EQ(got[0]->height, 4);
  auto stored = engine::files::ReadAll(cache);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, pack);
  EXPECT_EQ(T().Last(guide::kinds::kCacheWrite)->Get("path"), cache);
  EXPECT_EQ(FilesIn(data_.Path() + "/assets/image"), std::vector<std::string>{"qingxiushan_image.kq"});
  E().Step();
  EXPECT_EQ(Loaders(), 0u) << "the loader removes its object";

  const size_t writes = T().Count(guide::kinds::kCacheWrite);
  const size_t requests = server_->TotalRequests();
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr s) { got.push_back(s); });
  EXPECT_EQ(T().Last(engine::kinds::kDownloadStart)->Get("url"), "file://" + cache);
  EXPECT_TRUE(Logged("load:file://" + cache));
  E().Step();
  ASSERT_EQ(got.size(), 2u) << "a cached fetch delivers in the next frame";
  EXPECT_EQ(got[1]->width, 6);
  EXPECT_EQ(T().Count(guide::kinds::kCacheWrite), writes);
  EXPECT_EQ(server_->TotalRequests(), requests);
}

TEST_F(Fetches, TextAndAudioDeliverTheirFirstAssetAndAnEmptyTextPackDeliversNothing) {
  // Text and audio packs, an empty text pack, and an audio pack that starts with a text.
  Serve("text/qingxiushan.kq", asset_tests::TextPack("qingxiushan", "青秀山位于南宁市东南"));
  Serve("text/empty.kq", asset_tests::EmptyPack());
  Serve("audio/qingxiushan.kq", asset_tests::AudioPack("qingxiushan", 1600));
  Serve("audio/wrong.kq", asset_tests::ModelPack("wrong"));

  std::vector<std::string> texts;
  std::vector<engine::AudioClipPtr> clips;
  API::LoadAssetsBundleText(TextUrl("qingxiushan"), [&](const std::string& t) { texts.push_back(t); });
  API::LoadAssetsBundleText(TextUrl("empty"), [&](const std::string& t) { texts.push_back("empty: " + t); });
  API::LoadAssetsBundleAudio(AudioUrl("qingxiushan"), [&](engine::AudioClipPtr c) { clips.push_back(c); });
  API::LoadAssetsBundleAudio(AudioUrl("wrong"), [&](engine::AudioClipPtr c) { clips.push_back(c); });
  EXPECT_TRUE(Logged("ab path: " + TextUrl("qingxiushan")));
  ASSERT_TRUE(RunUntil([&] { return clips.size() == 2 && downloader_->Pending() == 0; }));
  E().Step();

  EXPECT_EQ(texts, std::vector<std::string>{"青秀山位于南宁市东南"});
  EXPECT_TRUE(Logged("load txt path:" + TextUrl("qingxiushan")));
  int withClip = 0, without = 0;
  for (const auto& c : clips) (c ? withClip : without)++;
  EXPECT_EQ(withClip, 1);
  EXPECT_EQ(without, 1) << "an audio pack that starts with another kind delivers nothing";
  // Only a pack whose first asset is of the kind asked for is kept: a wrong answer of the
  // server must not stand in for the asset for good.
  EXPECT_TRUE(engine::files::FileExists(CacheOf("audio/qingxiushan.kq")));
  EXPECT_FALSE(engine::files::FileExists(CacheOf("text/empty.kq")));
  EXPECT_FALSE(engine::files::FileExists(CacheOf("audio/wrong.kq")));
  EXPECT_EQ(Loaders(), 0u);
}

TEST_F(Fetches, ModelGateAllowsOneModelFetchAtATime) {
  // Two model requests in a row, the receiver clearing the gate, then a third request.
  Serve("mould/qingxiushan.kq", asset_tests::ModelPack("tower"));
  API::usingDebug = true;
  engine::ObjectRef made, second;
  std::string failure, secondFailure;
  int calls = 0, secondCalls = 0;
  RequestModel("qingxiushan", made, failure, calls);
  EXPECT_TRUE(API::loading);
  const size_t objects = E().ObjectCount();
  RequestModel("qingxiushan", second, secondFailure, secondCalls);
  EXPECT_EQ(E().ObjectCount(), objects) << "a dropped request makes no loader";

  ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
  ASSERT_TRUE(made) << failure;
  EXPECT_EQ(made->Name(), "qingxiushan") << "the model is named after the request";
  EXPECT_EQ(made->LocalPosition(), engine::Vector3(1, 2, 3));
  EXPECT_NE(guide::DebugTools::log.find(">>>> http  " + ModelUrl("qingxiushan")), std::string::npos);
  EXPECT_NE(guide::DebugTools::log.find("save dir: " + CacheOf("mould/qingxiushan.kq")), std::string::npos);
  EXPECT_FALSE(API::loading);

  engine::ObjectRef third;
  std::string thirdFailure;
  int thirdCalls = 0;
  RequestModel("qingxiushan", third, thirdFailure, thirdCalls);
  EXPECT_TRUE(API::loading);
  E().Step();
  ASSERT_TRUE(third) << thirdFailure;
  EXPECT_NE(guide::DebugTools::log.find(">>>> http  file://" + CacheOf("mould/qingxiushan.kq")), std::string::npos);
  Settle();
  EXPECT_EQ(secondCalls, 0) << "the dropped request never hears back";
  EXPECT_TRUE(made) << "an earlier model stays";
}

TEST_F(Fetches, StopLoadingEndsAPictureFetchWithoutCallbackAndKeepsItsObject) {
  // "STOP LOADING ASSETS" while the picture's download stalls on the server, broadcast in the
  // very frame of the request (a back press right after a tap): the new loader hears it too.
  Serve("image/qingxiushan_image.kq", asset_tests::SpritePack("qingxiushan"));
  server_->SetFault(PathOf("image/qingxiushan_image.kq"), Fault::Stall(10));
  bool called = false;
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr) { called = true; });
  E().Messages().Broadcast(guide::messages::kStopLoadingAssets);
  server_->ClearFaults();
  Settle();
  RunUntil([] { return false; }, 0.2);
  EXPECT_FALSE(called);
  EXPECT_EQ(Loaders(), 1u) << "a stopped loader stays in the scene";
  EXPECT_FALSE(engine::files::FileExists(CacheOf("image/qingxiushan_image.kq")));
}

TEST_F(Fetches, CachedFileIsUsedUnchangedAfterTheServerCopyChanged) {
  // A text fetched, then changed on the server, then fetched again.
  Serve("text/qingxiushan.kq", asset_tests::TextPack("qingxiushan", "old"));
  std::vector<std::string> texts;
  API::LoadAssetsBundleText(TextUrl("qingxiushan"), [&](const std::string& t) { texts.push_back(t); });
  ASSERT_TRUE(RunUntil([&] { return texts.size() == 1; }));
  Serve("text/qingxiushan.kq", asset_tests::TextPack("qingxiushan", "new"));
  API::LoadAssetsBundleText(TextUrl("qingxiushan"), [&](const std::string& t) { texts.push_back(t); });
  E().Step();
  EXPECT_EQ(texts, (std::vector<std::string>{"old", "old"}));
  EXPECT_EQ(server_->RequestCount(PathOf("text/qingxiushan.kq")), 1u);
}

TEST_F(Fetches, WholePackFetchHandsThePackOverWithoutCache) {
  // The pack fetch of any URL: no cache, the receiver owns the open pack, the loader stays.
  Serve("text/qingxiushan.kq", asset_tests::TextPack("qingxiushan", "abc"));
  std::shared_ptr<engine::AssetPack> pack;
  API::LoadAssetsBundle(TextUrl("qingxiushan"), [&](std::shared_ptr<engine::AssetPack> p) { pack = p; });
  ASSERT_TRUE(RunUntil([&] { return pack != nullptr; }));
  EXPECT_TRUE(pack->IsLoaded());
  EXPECT_EQ(pack->LoadAsset(0)->text->text, "abc");
  E().Step();
  EXPECT_EQ(Loaders(), 1u);
  EXPECT_EQ(T().Count(guide::kinds::kCacheWrite), 0u);
}

TEST_F(Fetches, FailedModelFetchesClearTheGateTellTheRequesterAndLoseNothing) {
  // Each way a model fetch can fail; afterwards the asset is served soundly and fetched again.
  const Bytes good = asset_tests::ModelPack("tower");
  struct Case {
    const char* what;
    std::function<void(assetserver::AssetServer&)> arrange;
  };
  const Case cases[] = {
      {"404", [](assetserver::AssetServer&) {}},
      {"500", [](assetserver::AssetServer& s) { s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Status(500)); }},
      {"truncated body",
       [](assetserver::AssetServer& s) { s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Truncate(30)); }},
      {"stalled server",
       [](assetserver::AssetServer& s) { s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Stall(30)); }},
      {"corrupt pack",
       [](assetserver::AssetServer& s) {
         s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Replace(Bytes(500, 0x42)));
       }},
      {"no model in the pack",
       [](assetserver::AssetServer& s) {
         s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Replace(asset_tests::TextPack("x", "text")));
       }},
      {"foreign component type",
       [](assetserver::AssetServer& s) {
         s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Replace(asset_tests::ModelPack("tower", "Camera")));
       }},
      {"an app controller in the model",
       [](assetserver::AssetServer& s) {
         s.SetFault(PathOf("mould/qingxiushan.kq"), Fault::Replace(asset_tests::ModelPack("tower", "UIControl")));
       }},
      {"a number out of range in the template",
       [](assetserver::AssetServer& s) {
         s.SetFault(PathOf("mould/qingxiushan.kq"),
                    Fault::Replace(engine::AssetPackBuilder()
                                       .AddModel("tower", R"({"name": "tower", "position": [1e400, 0, 0]})")
                                       .Build()));
       }},
      {"server down", [](assetserver::AssetServer& s) { s.Stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine::files::Remove(CacheOf("mould/qingxiushan.kq"));
    engine::files::Remove(serverRoot_.Path() + PathOf("mould/qingxiushan.kq"));
    if (std::string(c.what) != "404") Serve("mould/qingxiushan.kq", good);
    c.arrange(*server_);
    engine::ObjectRef made;
    std::string failure;
    int calls = 0;
    RequestModel("qingxiushan", made, failure, calls);
    ASSERT_TRUE(RunUntil([&] { return calls > 0; }));
    Settle();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(made);
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(API::loading);
    EXPECT_EQ(E().Find("qingxiushan"), nullptr) << "nothing of the model is made";
    EXPECT_EQ(E().Find("tower"), nullptr);
    EXPECT_FALSE(engine::files::FileExists(CacheOf("mould/qingxiushan.kq"))) << "a failed fetch writes nothing";
    EXPECT_EQ(Loaders(), 0u);
    EXPECT_EQ(T().Last(engine::kinds::kAssetFailed)->Get("url"), UrlOf("mould/qingxiushan.kq"));

    // The app runs on: the sound asset comes with the next request.
    if (!server_->Running()) {
      server_ = std::make_unique<assetserver::AssetServer>(serverRoot_.Path());
      ASSERT_TRUE(server_->Start("127.0.0.1", 0));
      API::ConfigureHosts(server_->BaseUrl(), server_->BaseUrl());
    }
    server_->ClearFaults();
    Serve("mould/qingxiushan.kq", good);
    RequestModel("qingxiushan", made, failure, calls);
    ASSERT_TRUE(RunUntil([&] { return calls > 1; }));
    ASSERT_TRUE(made) << failure;
    EXPECT_TRUE(engine::files::FileExists(CacheOf("mould/qingxiushan.kq")));
    E().DestroyImmediate(made.Get());
  }
}

TEST_F(Fetches, CorruptCacheFileIsRemovedAndTheNextRequestDownloadsAgain) {
  // A cache file that is no pack (a damaged disk, an old format) in front of a sound server copy.
  const Bytes good = asset_tests::SpritePack("qingxiushan");
  Serve("image/qingxiushan_image.kq", good);
  const std::string cache = CacheOf("image/qingxiushan_image.kq");
  engine::files::CreateDirectories(engine::files::ParentPath(cache));
  ASSERT_TRUE(engine::files::WriteAllAtomic(cache, Bytes(good.begin(), good.begin() + 40)));

  int calls = 0;
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr) { ++calls; });
  E().Step();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(engine::files::FileExists(cache));
  EXPECT_EQ(T().Last(guide::kinds::kCacheRemove)->Get("path"), cache);
  EXPECT_TRUE(
      Logged("asset fetch failed: file://" + cache + ": qingxiushan_image.kq: truncated asset pack (40 bytes)"));

  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
  EXPECT_EQ(*engine::files::ReadAll(cache), good);
}

TEST_F(Fetches, OverlappingFetchesOfOneAssetBothDeliverAndLeaveOneSoundFile) {
  // Two requests for one picture in the same frame: both download and both write.
  const Bytes good = asset_tests::SpritePack("qingxiushan", 64, 64);
  Serve("image/qingxiushan_image.kq", good);
  int calls = 0;
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr s) { calls += s ? 1 : 0; });
  API::LoadAssetsBundleImage(ImageUrl("qingxiushan"), [&](engine::SpritePtr s) { calls += s ? 1 : 0; });
  ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
  EXPECT_EQ(server_->RequestCount(PathOf("image/qingxiushan_image.kq")), 2u);
  EXPECT_EQ(*engine::files::ReadAll(CacheOf("image/qingxiushan_image.kq")), good);
  EXPECT_EQ(FilesIn(data_.Path() + "/assets/image"), std::vector<std::string>{"qingxiushan_image.kq"})
      << "no temporary file is left behind";
}

TEST_F(Fetches, ARedirectedAnswerIsNeverTakenForTheAssetNorCached) {
  // The server sends one spot's narration request to another spot's narration, and another's
  // to a model pack: no narration plays and nothing is kept under the asked name.
  Serve("audio/a.kq", asset_tests::AudioPack("a"));
  Serve("audio/b.kq", asset_tests::AudioPack("b"));
  Serve("mould/c.kq", asset_tests::ModelPack("c"));
  server_->SetFault(PathOf("audio/a.kq"), Fault::Redirect(PathOf("audio/b.kq")));
  server_->SetFault(PathOf("audio/c.kq"), Fault::Redirect(PathOf("mould/c.kq")));
  std::vector<engine::AudioClipPtr> clips;
  API::LoadAssetsBundleAudio(AudioUrl("a"), [&](engine::AudioClipPtr c) { clips.push_back(c); });
  API::LoadAssetsBundleAudio(AudioUrl("c"), [&](engine::AudioClipPtr c) { clips.push_back(c); });
  ASSERT_TRUE(RunUntil([&] { return downloader_->Pending() == 0; }));
  Settle();
  EXPECT_TRUE(clips.empty());
  EXPECT_EQ(T().Count(engine::kinds::kAssetFailed), 2u);
  EXPECT_FALSE(engine::files::FileExists(CacheOf("audio/a.kq")));
  EXPECT_FALSE(engine::files::FileExists(CacheOf("audio/c.kq")));
  EXPECT_EQ(Loaders(), 0u);
}

TEST_F(Fetches, UrlsOutsideTheServerBaseAreNeverWrittenToTheCache) {
  // A URL that climbs out of the cache folder, fetched from the real server.
  Serve("image/a_image.kq", asset_tests::SpritePack("a"));
  int calls = 0;
  API::LoadAssetsBundleImage(API::PathURL + "image/../image/a_image.kq", [&](engine::SpritePtr) { ++calls; });
  ASSERT_TRUE(RunUntil([&] { return downloader_->Pending() == 0; }));
  Settle();
  EXPECT_EQ(T().Count(guide::kinds::kCacheWrite), 0u);
  EXPECT_FALSE(engine::files::DirectoryExists(data_.Path() + "/image"));
}

namespace {
// A downloader that fails by throwing, as a broken service or an exhausted memory would.
class ThrowingDownloader : public engine::Downloader {
 public:
  engine::DownloadPtr Start(std::string) override { throw std::runtime_error("out of sockets"); }
  const engine::DownloadSettings& Settings() const override { return settings_; }

 private:
  engine::DownloadSettings settings_;
};
}  // namespace

TEST_F(Fetches, AFetchWhoseBodyThrowsReportsTheFailureAndReleasesTheModelGate) {
  // Every kind of fetch with a downloader that throws: no fetch may leave the gate shut, the
  // loading indicator up or a loader behind.
  E().Provide<engine::Downloader>(std::make_unique<ThrowingDownloader>());
  engine::ObjectRef made;
  std::string failure;
  int calls = 0, delivered = 0;
  RequestModel("qingxiushan", made, failure, calls);
  API::LoadAssetsBundleImage(ImageUrl("a"), [&](engine::SpritePtr) { ++delivered; });
  API::LoadAssetsBundleText(TextUrl("a"), [&](const std::string&) { ++delivered; });
  API::LoadAssetsBundleAudio(AudioUrl("a"), [&](engine::AudioClipPtr) { ++delivered; });
  EXPECT_FALSE(API::loading);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(failure, "out of sockets");
  EXPECT_EQ(T().Count(engine::kinds::kAssetFailed, "error", "out of sockets"), 4u);
  E().Step();
  EXPECT_EQ(Loaders(), 0u);
  EXPECT_EQ(delivered, 0);
  // The gate is open: the next request is made (and fails the same way).
  RequestModel("qingxiushan", made, failure, calls);
  EXPECT_EQ(calls, 2);
}

TEST_F(Fetches, EachFetchDecodesOnlyTheAssetItDeliversAndCachesThePack) {
  // Packs whose first asset (for a picture: first sprite) is sound, followed by assets that do
  // not decode or that a model could not use; and a model that carries a sound and a text.
  const Bytes brokenPng(40, 7);
  const std::string foreign = asset_tests::ModelJson("intruder", "UIControl");
  struct Case {
    const char* what;
    const char* relative;
    Bytes pack;
    std::string delivered;
  };
  const Case cases[] = {
      {"picture after a foreign model, before a broken picture", "image/a_image.kq",
       engine::AssetPackBuilder()
           .AddModel("intruder", foreign)
           .Add(engine::AssetKind::Sprite, "a_image", asset_tests::MakePng(2, 2))
           .Add(engine::AssetKind::Sprite, "b", brokenPng)
           .Build(),
       "a_image"},
      {"text before a broken picture", "text/a.kq",
       engine::AssetPackBuilder().AddText("a", "abc").Add(engine::AssetKind::Sprite, "b", brokenPng).Build(), "abc"},
      {"narration before a foreign model", "audio/a.kq",
       engine::AssetPackBuilder()
           .Add(engine::AssetKind::AudioClip, "a", asset_tests::MakeWav(800))
           .AddModel("intruder", foreign)
           .Build(),
       "a"},
      {"model before a broken picture", "mould/a.kq",
       engine::AssetPackBuilder()
           .AddModel("tower", asset_tests::ModelJson("tower"))
           .Add(engine::AssetKind::Sprite, "b", brokenPng)
           .Build(),
       "a"},
      {"model with a sound and a text", "mould/b.kq",
       engine::AssetPackBuilder()
           .AddModel("tower", R"({"name": "tower", "components": [{"type": "AudioSource"}],
                                  "children": [{"name": "sign", "components": [{"type": "Text"}]}]})")
           .Build(),
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Serve(c.relative, c.pack);
    const std::string url = UrlOf(c.relative);
    std::string got;
    bool done = false;
    const std::string folder = std::string(c.relative).substr(0, std::string(c.relative).find('/') + 1);
    if (folder == API::assetsType_image) {
      API::LoadAssetsBundleImage(url, [&](engine::SpritePtr sp) { got = sp ? sp->name : "none", done = true; });
    } else if (folder == API::assetsType_text) {
      API::LoadAssetsBundleText(url, [&](const std::string& t) { got = t, done = true; });
    } else if (folder == API::assetsType_audio) {
      API::LoadAssetsBundleAudio(url, [&](engine::AudioClipPtr a) { got = a ? a->name : "none", done = true; });
    } else {
      API::LoadAssetsBundleModel(
          c.delivered, url,
          [&](engine::ObjectRef o) {
            API::loading = false;
            got = o ? o->Name() : "none";
            done = true;
            if (o) E().Destroy(o.Get());
          },
          [&](const std::string& why) { got = "failed: " + why, done = true; });
    }
    ASSERT_TRUE(RunUntil([&] { return done; }));
    EXPECT_EQ(got, c.delivered);
    EXPECT_TRUE(engine::files::FileExists(CacheOf(c.relative)));
  }
}

namespace {
// The real downloader without a worker for preparations: a request prepares its body when it
// completes, inside the frame, as every fetch once opened its pack there.
class PreparingInTheFrame : public engine::Downloader {
 public:
  explicit PreparingInTheFrame(engine::Engine& e) : inner(e, asset_tests::QuickSettings()) {}
  engine::DownloadPtr Start(std::string url) override { return inner.Start(std::move(url)); }
  const engine::DownloadSettings& Settings() const override { return inner.Settings(); }
  engine::NetDownloader inner;
};
}  // namespace

TEST_F(Fetches, APackPreparedOffTheFrameThreadArrivesInTheFrameAndWithTheTraceOfOneOpenedThere) {
  // A fetch of each kind from the server, the same again from the cache, and a body that is no
  // pack, on the simulated clock (transfers settled between frames): with the packs prepared on
  // the downloader's worker and with them prepared in the frame, every event comes in the same
  // frame after the requests with the same fields, and the cache ends the same.
  Serve("image/a_image.kq", asset_tests::SpritePack("a_image"));
  Serve("text/a.kq", asset_tests::TextPack("a", "abc"));
  Serve("audio/a.kq", asset_tests::AudioPack("a"));
  Serve("mould/a.kq", asset_tests::ModelPack("a"));
  Serve("image/b_image.kq", Bytes(50, 1));
  bool recording = false;
  uint64_t start = 0;
  std::vector<std::string> seen;
  const engine::Subscription hearing = T().AddSink([&](const engine::TraceEvent& e) {
    if (!recording) return;
    std::string line = std::to_string(e.frame - start) + " " + e.kind;
    for (const auto& f : e.fields) line += " " + f.key + "=" + f.value;
    seen.push_back(std::move(line));
  });
  auto run = [&](engine::NetDownloader& net) {
    std::filesystem::remove_all(data_.Path() + "/assets");
    seen.clear();
    recording = true;
    start = E().FrameCount();
    int delivered = 0;
    for (int round = 0; round < 2; ++round) {
      API::LoadAssetsBundleImage(ImageUrl("a"), [&](engine::SpritePtr s) { delivered += s ? 1 : 0; });
      API::LoadAssetsBundleText(TextUrl("a"), [&](const std::string& t) { delivered += t == "abc"; });
      API::LoadAssetsBundleAudio(AudioUrl("a"), [&](engine::AudioClipPtr c) { delivered += c ? 1 : 0; });
      API::LoadAssetsBundleModel("a", ModelUrl("a"), [&](engine::ObjectRef o) {
        API::loading = false;
        delivered += o ? 1 : 0;
        if (o) E().Destroy(o.Get());
      });
      API::LoadAssetsBundleImage(ImageUrl("b"), [&](engine::SpritePtr) { ++delivered; });
      for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(net.WaitForTransfers(std::chrono::seconds(5)));
        E().Step();
      }
    }
    recording = false;
    EXPECT_EQ(delivered, 8);
    EXPECT_EQ(FilesIn(data_.Path() + "/assets/image"), std::vector<std::string>{"a_image.kq"});
  };
  run(*downloader_);
  const std::vector<std::string> offTheFrame = seen;
  auto inFrame = std::make_unique<PreparingInTheFrame>(E());
  engine::NetDownloader& inner = inFrame->inner;
  E().Provide<engine::Downloader>(std::move(inFrame));
  downloader_ = &inner;
  run(inner);
  EXPECT_EQ(seen, offTheFrame);
  EXPECT_EQ(T().Count(guide::kinds::kCacheWrite), 8u);
}

TEST_F(Fetches, AFetchStoppedAfterItsPackWasPreparedWritesNothing) {
  // The picture's body arrives and is prepared (its cache file written aside) before the frame
  // in which "STOP LOADING ASSETS" comes: the cache holds nothing afterwards, not even a
  // temporary file.
  Serve("image/a_image.kq", asset_tests::SpritePack("a_image"));
  bool called = false;
  API::LoadAssetsBundleImage(ImageUrl("a"), [&](engine::SpritePtr) { called = true; });
  ASSERT_TRUE(downloader_->WaitForTransfers(std::chrono::seconds(5)));
  E().Messages().Broadcast(guide::messages::kStopLoadingAssets);
  Settle();
  EXPECT_FALSE(called);
  EXPECT_EQ(T().Count(guide::kinds::kCacheWrite), 0u);
  EXPECT_EQ(FilesIn(data_.Path() + "/assets/image"), std::vector<std::string>{});
}

// An engine that was given no downloader: a fetch says which service is missing, once, and
// ends without a call back or a loader left behind.
class FetchesWithoutADownloader : public testing_support::EngineTest {};

TEST_F(FetchesWithoutADownloader, SayWhichServiceIsMissing) {
  API::ResetState();
  int calls = 0;
  for (int i = 0; i < 2; ++i) {
    API::LoadAssetsBundleImage(API::PathURL + API::assetsType_image + "a_image" + API::extend,
                               [&](engine::SpritePtr) { ++calls; });
  }
  E().RunFrames(5);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(T().Count(engine::kinds::kServiceMissing, "service", "Downloader"), 1u);
  EXPECT_TRUE(Logged("no Downloader was provided to the engine: LoadAsset goes on without it"));
  EXPECT_TRUE(E().FindComponents<guide::LoadAsset>(true).empty());
  API::ResetState();
}
