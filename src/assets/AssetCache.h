// The asset cache's folders and upkeep: where the cached packs and their validators lie below the
// persistent data folder, the downloader's revalidation of them against the asset server, and
// emptying the cache.
//
// LoadAsset reads and fills the cache (<persistent data>/assets/, mirroring the server layout);
// with MirrorAssetCache the downloader asks the server again for every cached pack a fetch reads
// (If-None-Match / If-Modified-Since with the validator kept in <persistent data>/asset-validators/),
// so a changed pack reaches the next fetch and an unchanged one costs a 304 without a body. A new
// pack replaces the cached one only when it opens as a pack. Called by the program when it makes
// its downloader (after API::ConfigureHosts), and by `guide … --clear-cache`.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/Result.h"
#include "platform/net/NetDownloader.h"

namespace guide {

struct AssetCacheFolders {
  std::string packs;       // <persistent data>/assets/
  std::string validators;  // <persistent data>/asset-validators/
};

AssetCacheFolders AssetCacheOf(const std::string& persistentDataPath);

// Keeps the cache below `persistentDataPath` fresh against API::PathURL (nothing when that is no
// http(s) URL).
void MirrorAssetCache(engine::NetDownloader& downloader, const std::string& persistentDataPath);

// What ClearAssetCache removed: the cached packs (files and bytes) and their validators.
struct ClearedCache {
  size_t files = 0;
  uint64_t bytes = 0;
  size_t validators = 0;
};

// Removes both folders and everything in them; the rest of the data folder (the preferences) stays.
engine::Result<ClearedCache> ClearAssetCache(const std::string& persistentDataPath);

}  // namespace guide
