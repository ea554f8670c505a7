// Which pages a web view of the desktop may show: http(s) addresses under one of the allowed
// folders (the asset server's panorama folder), with no ".." step (plain or percent-encoded)
// that could climb out of it. Everything else, file:// and javascript: among them, is refused.
// A pure function: the web view backend asks it for every load and every navigation.
#pragma once

#include <string>
#include <vector>

namespace engine {

bool PageAllowed(const std::string& url, const std::vector<std::string>& allowedFolders);

}  // namespace engine
