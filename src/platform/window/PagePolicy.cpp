#include "platform/window/PagePolicy.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace engine {

namespace {

struct Address {
  std::string origin;  // "http://host:port", lower case
  std::string path;    // percent-decoded
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One round of percent-decoding; nothing for an escape that is not two hex digits.
std::optional<std::string> DecodeOnce(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The path as a server that decodes escapes (once or more) reads it; nothing when it cannot be
// read, or when read it would step anywhere but down: a "." or ".." segment, a backslash (a
// separator to some servers) or a NUL (the end of the name to the file system).
std::optional<std::string> ServerPath(const std::string& raw) {
  std::string path = raw;
  // Decoded until no escape is left: "%252e%252e" is ".." to a server that decodes twice.
  for (int round = 0; path.find('%') != std::string::npos; ++round) {
    if (round == 4) return std::nullopt;
    auto decoded = DecodeOnce(path);
    if (!decoded) return std::nullopt;
    path = std::move(*decoded);
  }
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

std::optional<Address> Parse(const std::string& url) {
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return std::nullopt;
  const std::string scheme = Lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const size_t hostStart = colon + 3;
  const size_t hostEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
  const std::string authority = Lower(url.substr(hostStart, hostEnd - hostStart));
  // A user part ("http://allowed@elsewhere/") names another host than it seems to.
  if (authority.empty() || authority.find('@') != std::string::npos) return std::nullopt;
  std::string host = authority, port;
  const size_t bracket = authority.rfind(']');
  const size_t portColon = authority.rfind(':');
  if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
    host = authority.substr(0, portColon);
    port = authority.substr(portColon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  while (port.size() > 1 && port[0] == '0') port.erase(0, 1);
  if (port.empty()) port = scheme == "http" ? "80" : "443";
  if (port.size() > 5 || std::stoi(port) > 65535) return std::nullopt;
  std::string rawPath = url.substr(hostEnd);
  rawPath = rawPath.substr(0, rawPath.find_first_of("?#"));
  if (rawPath.empty()) rawPath = "/";
  auto path = ServerPath(rawPath);
  if (!path) return std::nullopt;
  return Address{scheme + "://" + host + ":" + port, *path};
}

}  // namespace

bool PageAllowed(const std::string& url, const std::vector<std::string>& allowedFolders) {
  const auto page = Parse(url);
  if (!page) return false;
  return std::any_of(allowedFolders.begin(), allowedFolders.end(), [&](const std::string& folder) {
    const auto f = Parse(folder);
    return f && !f->path.empty() && f->path.back() == '/' && f->origin == page->origin &&
           page->path.rfind(f->path, 0) == 0;
  });
}

std::string PageOrigin(const std::string& url) {
  const auto a = Parse(url);
  return a ? a->origin : std::string();
}

std::string PageContentPolicy(const std::vector<std::string>& origins, const std::vector<std::string>& styleHashes) {
  std::string sources;
  for (const auto& o : origins) sources += " " + o;
  if (sources.empty()) sources = " 'none'";
  std::string styles = origins.empty() && !styleHashes.empty() ? "" : sources;
  for (const auto& h : styleHashes) styles += " '" + h + "'";
  return "default-src" + sources + "; style-src" + styles +
         "; object-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; base-uri 'none'; "
         "form-action 'none'";
}

}  // namespace engine
