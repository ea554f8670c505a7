// Which pages a web view of the desktop may show, and what a shown page may load.
//
// A page may be shown when it is an http(s) address of the origin (scheme, host, port) of one
// of the allowed folders (the asset server's panorama folder) and its path lies inside that
// folder as a server reads it: percent-escapes decoded first (a server that decodes "%2F" reads
// "..%2F" as a step up), then no "." or ".." step, no backslash, no NUL. Everything else,
// file://, data: and javascript: among them, is refused. The content policy is what every
// page in the view may load: nothing from outside those origins, no plugins, frames or
// workers. Pure functions: the web view backend asks them for every load, every navigation
// and every redirect.
#pragma once

#include <string>
#include <vector>

namespace engine {

bool PageAllowed(const std::string& url, const std::vector<std::string>& allowedFolders);

// "http://host:port" of an http(s) folder address (the port always named), "" for others.
std::string PageOrigin(const std::string& url);

// The Content-Security-Policy every page of a view is held to: scripts, styles, pictures,
// fonts, media, fetches and XHR only from `origins` ("http://host:port"; none: nothing at all),
// no plugin, frame or worker, no <base>, no form submission. `styleHashes` ("sha256-…") allow
// the inline style sheets of pages the view makes itself (its error page).
std::string PageContentPolicy(const std::vector<std::string>& origins,
                              const std::vector<std::string>& styleHashes = {});

}  // namespace engine
