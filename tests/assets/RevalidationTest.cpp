// The asset cache kept fresh: a cached pack is asked for again with its validator, so a changed
// one reaches the next fetch and an unchanged one costs a 304 without a body, counted on the real
// asset server.
#include <gtest/gtest.h>

#include "AssetTestSupport.h"
#include "assets/AssetCache.h"
#include "core/API.h"
#include "platform/base/Files.h"
#include "platform/base/TraceKinds.h"

using asset_tests::AssetFetchTest;
using engine::Bytes;
using guide::API;

namespace {

class Revalidation : public AssetFetchTest {
 protected:
  Revalidation() { guide::MirrorAssetCache(*downloader_, E().Settings().persistentDataPath); }

  // Fetches the narration of a spot and runs until it has come.
  engine::AudioClipPtr Narration(const std::string& key) {
    engine::AudioClipPtr clip;
    bool came = false;
    API::LoadAssetsBundleAudio(API::PathURL + "audio/" + key + ".kq", [&](engine::AudioClipPtr c) {
      clip = std::move(c);
      came = true;
    });
    EXPECT_TRUE(RunUntil([&] { return came; }));
    return clip;
  }
  std::string Text(const std::string& key) {
    std::string text;
    API::LoadAssetsBundleText(API::PathURL + "text/" + key + ".kq", [&](const std::string& t) { text = t; });
    EXPECT_TRUE(RunUntil([&] { return !text.empty(); }));
    return text;
  }
  std::string LastResult() const {
    const engine::TraceEvent* e = engine_->GetTrace().Last(engine::kinds::kCacheRevalidate);
    return e ? e->Get("result") : "none";
  }
};

TEST_F(Revalidation, AChangedNarrationComesAgainAndAnUnchangedOneCostsA304WithoutABody) {
  // A narration fetched, fetched again unchanged, changed on the server, and fetched twice more.
  const std::string path = PathOf("audio/qingxiushan.kq");
  const Bytes first = asset_tests::AudioPack("qingxiushan", 800);
  Serve("audio/qingxiushan.kq", first);
  ASSERT_EQ(Narration("qingxiushan")->Frames(), 800u);
  EXPECT_EQ(server_->RequestCount(path), 1u);
  EXPECT_EQ(server_->BodyBytes(path), first.size());

  ASSERT_EQ(Narration("qingxiushan")->Frames(), 800u);
  EXPECT_EQ(server_->RequestCount(path), 2u) << "one request";
  EXPECT_EQ(server_->BodyBytes(path), first.size()) << "and no byte of the body";
  EXPECT_EQ(LastResult(), "not modified");

  const Bytes second = asset_tests::AudioPack("qingxiushan", 1600);
  Serve("audio/qingxiushan.kq", second);
  ASSERT_EQ(Narration("qingxiushan")->Frames(), 1600u) << "the changed narration plays";
  EXPECT_EQ(LastResult(), "refreshed");
  EXPECT_EQ(*engine::files::ReadAll(CacheOf("audio/qingxiushan.kq")), second) << "and replaced the cached one";
  EXPECT_EQ(server_->BodyBytes(path), first.size() + second.size());

  ASSERT_EQ(Narration("qingxiushan")->Frames(), 1600u);
  EXPECT_EQ(server_->RequestCount(path), 4u);
  EXPECT_EQ(server_->BodyBytes(path), first.size() + second.size()) << "the refreshed copy is not sent again";
  EXPECT_EQ(LastResult(), "not modified");
  EXPECT_EQ(T().Count(engine::kinds::kDownloadFailed), 0u);
}

TEST_F(Revalidation, WhatTheServerCannotGiveLeavesTheCachedCopyServing) {
  // Each way the server fails a revalidation; the cached text is delivered and stays as it was.
  struct Case {
    const char* what;
    std::function<void(assetserver::AssetServer&, const std::string&)> spoil;
    const char* result;
  };
  const Case cases[] = {
      {"an error status", [](auto& s, const std::string& p) { s.SetFault(p, assetserver::Fault::Status(503)); },
       "kept"},
      {"a body that is no pack",
       [](auto& s, const std::string& p) { s.SetFault(p, assetserver::Fault::Replace(Bytes(64, 'x'))); }, "kept"},
      {"a body cut short", [](auto& s, const std::string& p) { s.SetFault(p, assetserver::Fault::Truncate(10)); },
       "kept"},
      {"no server", [](auto& s, const std::string&) { s.Stop(); }, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = std::string("spot") + std::to_string(&c - cases);
    const Bytes pack = asset_tests::TextPack(key, "old " + key);
    Serve("text/" + key + ".kq", pack);
    ASSERT_EQ(Text(key), "old " + key);
    Serve("text/" + key + ".kq", asset_tests::TextPack(key, "new " + key));
    c.spoil(*server_, PathOf("text/" + key + ".kq"));
    EXPECT_EQ(Text(key), "old " + key);
    EXPECT_EQ(LastResult(), c.result);
    EXPECT_EQ(*engine::files::ReadAll(CacheOf("text/" + key + ".kq")), pack);
    server_->ClearFaults();
  }
}

TEST_F(Revalidation, AValidatorThatDoesNotBelongToTheCopyIsNotSent) {
  // The cached copy was replaced behind the cache's back (the validator is of other bytes): asking
  // with that validator could be answered with a 304 and keep the wrong file for good.
  Serve("text/qingxiushan.kq", asset_tests::TextPack("qingxiushan", "server"));
  ASSERT_EQ(Text("qingxiushan"), "server");
  ASSERT_TRUE(
      engine::files::WriteAllAtomic(CacheOf("text/qingxiushan.kq"), asset_tests::TextPack("qingxiushan", "other")));
  EXPECT_EQ(Text("qingxiushan"), "server");
  EXPECT_EQ(LastResult(), "refreshed");
  EXPECT_EQ(Text("qingxiushan"), "server");
  EXPECT_EQ(LastResult(), "not modified");
}

TEST_F(Revalidation, ClearingTheCacheRemovesThePacksAndTheirValidatorsOnly) {
  // Two packs cached, then the cache cleared; the preferences beside it stay.
  Serve("text/a.kq", asset_tests::TextPack("a", "a"));
  Serve("audio/b.kq", asset_tests::AudioPack("b"));
  ASSERT_EQ(Text("a"), "a");
  ASSERT_TRUE(Narration("b"));
  const std::string data = E().Settings().persistentDataPath;
  ASSERT_TRUE(engine::files::WriteAllAtomic(data + "/keep.txt", std::string("x")));
  auto cleared = guide::ClearAssetCache(data);
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_EQ(cleared->files, 2u);
  EXPECT_EQ(cleared->validators, 2u);
  EXPECT_EQ(cleared->bytes, asset_tests::TextPack("a", "a").size() + asset_tests::AudioPack("b").size());
  EXPECT_FALSE(engine::files::DirectoryExists(data + "/assets"));
  EXPECT_FALSE(engine::files::DirectoryExists(data + "/asset-validators"));
  EXPECT_TRUE(engine::files::FileExists(data + "/keep.txt"));
  const size_t before = server_->RequestCount(PathOf("text/a.kq"));
  EXPECT_EQ(Text("a"), "a");
  EXPECT_EQ(server_->RequestCount(PathOf("text/a.kq")), before + 1);
  EXPECT_TRUE(engine::files::FileExists(CacheOf("text/a.kq"))) << "filled again";
}

}  // namespace
