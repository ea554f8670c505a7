// Debian's nginx for the tests that serve the built layout as an operator would: found (or
// installed with apt-get when it is missing), run unprivileged in the foreground on a free
// loopback port with a configuration of its own in a temporary folder, stopped on destruction.
// The configuration is the one docs/publishing.md gives (the packs with their ETag and
// "Cache-Control: no-cache"), and its access log says, per request, the status and the body
// bytes sent.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// The nginx binary ("" when it is missing and cannot be installed; `why` says why).
std::string EnsureNginx(const std::string& aptLog, std::string& why);

class Nginx {
 public:
  struct Hit {
    int status = 0;
    uint64_t bodyBytes = 0;
    std::string path;
  };

  Nginx() = default;
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  ~Nginx();

  // Serves `root` as it is, with its files below `prefix` (configuration, logs, pid).
  bool Start(const std::string& binary, const std::string& prefix, const std::string& root, std::string& why);
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Stops nginx and waits for it: its access log is then whole (it writes a request's line after
  // the answer has gone, so a client may hear the answer before the line is there).
  void Stop();
  // The requests answered, in order, from the access log (complete once stopped).
  std::vector<Hit> Hits() const;
  // Those for one URL path.
  std::vector<Hit> HitsOf(const std::string& path) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string log_, access_;
};

}  // namespace testing_support
