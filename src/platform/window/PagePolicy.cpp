/*
 * Judges an address by its text alone: first the scheme, then dot-dot steps in a lower-cased copy
 * of the path, then a prefix match against the folders.
 */
#include "platform/window/PagePolicy.h"

#include <algorithm>
#include <cctype>

namespace engine {

bool PageAllowed(const std::string& url, const std::vector<std::string>& allowedFolders) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  std::string path = url.substr(0, url.find_first_of("?#"));
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* climb : {"/../", "/%2e%2e/", "/.%2e/", "/%2e./", "%2f..", "..%2f"}) {
    if (path.find(climb) != std::string::npos) return false;
  }
  if (path.ends_with("/..")) return false;
  const std::string original = url.substr(0, url.find_first_of("?#"));
  return std::any_of(allowedFolders.begin(), allowedFolders.end(), [&](const std::string& folder) {
    // Without the closing slash a folder "/pano" would also admit "/panorama/x"; the match is
    // case-sensitive.
    return !folder.empty() && folder.back() == '/' && original.rfind(folder, 0) == 0;
  });
}

}  // namespace engine
