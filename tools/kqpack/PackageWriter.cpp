/*
 * Builds the zip in a temporary file beside the destination and renames it at the end, so a
 * failure before that leaves an existing package as it was.
 */
#include "PackageWriter.h"

#include <zip.h>

#include <cstdio>

namespace kqpack {

engine::Status WritePackage(const std::string& path, const std::vector<PackageEntry>& entries) {
  const std::string tmp = path + ".tmp-package";
  std::remove(tmp.c_str());
  int code = 0;
  zip_t* zip = zip_open(tmp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) return engine::Error{path + ": cannot be created"};
  for (const auto& e : entries) {
    // libzip reads the buffer when the archive is closed; the entries outlive that.
    zip_source_t* src = zip_source_buffer(zip, e.bytes.data(), e.bytes.size(), 0);
    if (!src || zip_file_add(zip, e.name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // libzip takes over the source only when the add succeeds; until then it is the caller's to
      // free.
      if (src) zip_source_free(src);
      // Copied now, because the text belongs to the archive discarded next.
      const std::string why = zip_strerror(zip);
      zip_discard(zip);
      return engine::Error{path + ": entry " + e.name + ": " + why};
    }
  }
  if (zip_close(zip) != 0) {
    const std::string why = zip_strerror(zip);
    // A failed zip_close leaves the archive allocated.
    zip_discard(zip);
    std::remove(tmp.c_str());
    return engine::Error{path + ": " + why};
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return engine::Error{path + ": rename failed"};
  return engine::Status::Ok();
}

}  // namespace kqpack
