/*
 * Fixes where the asset cache lies and does its upkeep, keeping no state between calls.
 * MirrorAssetCache gives the downloader the folders, the server base and a test for new packs;
 * ClearAssetCache counts what both folders hold, then removes them.
 */
#include "assets/AssetCache.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "assets/LoadAsset.h"
#include "core/API.h"
#include "platform/assets/AssetPack.h"

namespace guide {

namespace fs = std::filesystem;

// CacheRoot in LoadAsset.cpp builds the same "/assets/" path itself, so the two must change
// together, or fetches would fill a folder that is neither revalidated nor cleared.
AssetCacheFolders AssetCacheOf(const std::string& persistentDataPath) {
  return {persistentDataPath + "/assets/", persistentDataPath + "/asset-validators/"};
}

void MirrorAssetCache(engine::NetDownloader& downloader, const std::string& persistentDataPath) {
  const AssetCacheFolders folders = AssetCacheOf(persistentDataPath);
  engine::CacheMirror mirror;
  mirror.folder = folders.packs;
  mirror.baseUrl = API::PathURL;
  mirror.validators = folders.validators;
  // The rule of the cache: only a pack that opens (every length and checksum right) is kept.
  mirror.accept = [types = LoadAsset::ModelTypes()](const engine::Bytes& body) -> engine::Status {
    // Opened with the type list LoadAsset uses, so a pack kept here meets the same type rule at
    // the next fetch.
    auto pack = engine::AssetPack::Open(body.data(), body.size(), "the new pack", types);
    if (!pack) return engine::Error{pack.error()};
    return engine::Status::Ok();
  };
  downloader.MirrorCache(std::move(mirror));
}

engine::Result<ClearedCache> ClearAssetCache(const std::string& persistentDataPath) {
  const AssetCacheFolders folders = AssetCacheOf(persistentDataPath);
  ClearedCache cleared;
  std::error_code ec;
  auto count = [&](const std::string& folder, bool packs) {
    // A missing folder counts as nothing and is no error for remove_all either, so clearing an
    // empty cache succeeds with zeros.
    if (!fs::is_directory(folder, ec)) return;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      if (packs) {
        ++cleared.files;
        cleared.bytes += it->file_size(ec);
      } else {
        ++cleared.validators;
      }
    }
  };
  count(folders.packs, true);
  count(folders.validators, false);
  for (const std::string& folder : {folders.packs, folders.validators}) {
    fs::remove_all(folder, ec);
    if (ec) return engine::Error{"cannot remove " + folder + ": " + ec.message()};
  }
  return cleared;
}

}  // namespace guide
