/*
 * Repeats the app's asset fetches against a real nginx that serves the same folder as the
 * fixture's own asset server. Each test obtains the nginx binary or skips, puts files in the
 * folder with Serve, starts nginx and points the API at it with ConfigureHosts before building any
 * URL. The first test covers packs, the cache, a plain page and a 404, and the second covers
 * revalidation by ETag, judged by the requests nginx recorded.
 */
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "assets/AssetCache.h"
#include "core/API.h"
#include "platform/base/Files.h"
#include "support/Nginx.h"

using asset_tests::AssetFetchTest;
using guide::API;
using testing_support::EnsureNginx;
using testing_support::Nginx;

namespace {

// Adds nothing to AssetFetchTest; it only gives these tests a suite name of their own.
class ThroughNginx : public AssetFetchTest {};

}  // namespace

TEST_F(ThroughNginx, AStaticWebServerOverTheSameFolderServesTheApp) {
  // Debian's nginx on loopback over the server folder: packs, the cache and a panorama page.
  testing_support::TempDir work;
  std::string why;
  const std::string nginx = EnsureNginx(work.File("apt.log"), why);
  if (nginx.empty()) GTEST_SKIP() << why;
  Serve("image/qingxiushan_image.kq", asset_tests::SpritePack("qingxiushan", 7, 5));
  Serve("mould/qingxiushan.kq", asset_tests::ModelPack("tower"));
  // Written under pano/ directly because it is no pack; it is fetched below through API::WebURL,
  // not API::PathURL.
  const std::string page = serverRoot_.Path() + "/pano/qingxiushan/tour.html";
  engine::files::CreateDirectories(engine::files::ParentPath(page));
  ASSERT_TRUE(engine::files::WriteAllAtomic(page, std::string("<html>青秀山</html>")));

  Nginx server;
  ASSERT_TRUE(server.Start(nginx, work.Path(), serverRoot_.Path(), why)) << why;
  // PathURL and WebURL are read after this call, so that the requests go to nginx and the
  // fixture's server counts none.
  API::ConfigureHosts(server.BaseUrl(), server.BaseUrl());

  engine::SpritePtr sprite;
  engine::ObjectRef model;
  API::LoadAssetsBundleImage(API::PathURL + "image/qingxiushan_image.kq", [&](engine::SpritePtr s) { sprite = s; });
  API::LoadAssetsBundleModel("qingxiushan", API::PathURL + "mould/qingxiushan.kq", [&](engine::ObjectRef o) {
    API::loading = false;
    model = o;
  });
  // The callbacks write to locals by reference, so both loads have to finish before the test goes
  // on.
  ASSERT_TRUE(RunUntil([&] { return sprite && model; }));
  EXPECT_EQ(sprite->width, 7);
  EXPECT_EQ(model->Name(), "qingxiushan");
  EXPECT_EQ(*engine::files::ReadAll(CacheOf("image/qingxiushan_image.kq")),
            asset_tests::SpritePack("qingxiushan", 7, 5));

  auto pano = downloader_->Start(API::WebURL + "qingxiushan/tour.html");
  auto missing = downloader_->Start(API::PathURL + "text/none.kq");
  ASSERT_TRUE(RunUntil([&] { return pano->Done() && missing->Done(); }));
  EXPECT_EQ(pano->HttpStatus(), 200);
  EXPECT_EQ(std::string(pano->Data().begin(), pano->Data().end()), "<html>青秀山</html>");
  EXPECT_EQ(missing->HttpStatus(), 404);
  EXPECT_EQ(server_->TotalRequests(), 0u) << "everything came through nginx";
}

TEST_F(ThroughNginx, ItsETagsKeepTheCacheFreshWithoutSendingWhatDidNotChange) {
  // nginx's own ETag and 304, with the cache mirrored: unchanged, changed, then unchanged again.
  testing_support::TempDir work;
  std::string why;
  const std::string nginx = EnsureNginx(work.File("apt.log"), why);
  if (nginx.empty()) GTEST_SKIP() << why;
  // The clips differ in length, so the frame count alone tells which version was played.
  const engine::Bytes first = asset_tests::AudioPack("nanhu", 800), second = asset_tests::AudioPack("nanhu", 1200);
  Serve("audio/nanhu.kq", first);
  Nginx server;
  ASSERT_TRUE(server.Start(nginx, work.Path(), serverRoot_.Path(), why)) << why;
  API::ConfigureHosts(server.BaseUrl(), server.BaseUrl());
  guide::MirrorAssetCache(*downloader_, E().Settings().persistentDataPath);

  auto narrate = [&] {
    engine::AudioClipPtr clip;
    API::LoadAssetsBundleAudio(API::PathURL + "audio/nanhu.kq", [&](engine::AudioClipPtr c) { clip = std::move(c); });
    EXPECT_TRUE(RunUntil([&] { return clip != nullptr; }));
    // Returns 0 when no clip came, so a failed fetch shows as a wrong count and not as a null
    // dereference.
    return clip ? clip->Frames() : 0;
  };
  EXPECT_EQ(narrate(), 800u);
  EXPECT_EQ(narrate(), 800u);
  Serve("audio/nanhu.kq", second);
  EXPECT_EQ(narrate(), 1200u);
  EXPECT_EQ(narrate(), 1200u);

  // Stopped before the hits are read, so that no further request can join them.
  server.Stop();
  const auto hits = server.HitsOf(PathOf("audio/nanhu.kq"));
  // Fatal on purpose: the loop below indexes the four expected entries by hit number.
  ASSERT_EQ(hits.size(), 4u) << "one request a fetch";
  // The first fetch and the one after the change carry the whole pack with a 200; the repeat after
  // each is a 304 with 0 body bytes, and the clip then comes from the cached copy.
  const std::pair<int, uint64_t> expected[] = {{200, first.size()}, {304, 0}, {200, second.size()}, {304, 0}};
  for (size_t i = 0; i < hits.size(); ++i) {
    EXPECT_EQ(hits[i].status, expected[i].first) << "request " << i;
    EXPECT_EQ(hits[i].bodyBytes, expected[i].second) << "request " << i;
  }
}
