/*
 * Proves a pack readable by really reading it: the file is loaded whole, opened under its bare
 * file name and every asset decoded. The first error is passed on.
 */
#include "PackVerify.h"

#include <filesystem>

#include "assets/LoadAsset.h"
#include "platform/assets/AssetPack.h"
#include "platform/base/Files.h"

namespace kqpack {

engine::Result<size_t> VerifyPack(const std::string& path) {
  auto bytes = engine::files::ReadAll(path);
  if (!bytes) return engine::Error{bytes.error()};
  auto pack = engine::AssetPack::Open(std::move(*bytes), std::filesystem::path(path).filename().string(),
                                      guide::LoadAsset::ModelTypes());
  if (!pack) return engine::Error{pack.error()};
  auto assets = (*pack)->LoadAllAssets();
  if (!assets) return engine::Error{assets.error()};
  return assets->size();
}

}  // namespace kqpack
