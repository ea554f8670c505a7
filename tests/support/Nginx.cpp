/*
 * Finds or installs an nginx binary, runs it as a child process on a generated configuration, and
 * turns its access log into records a test can count. Start picks a port, writes the
 * configuration, spawns nginx and polls until the port accepts a connection; Stop signals the
 * child and reaps it. The child's pid ties these together: above zero it names a process still to
 * be reaped, and -1 means there is none.
 */
#include "support/Nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/base/Files.h"

extern char** environ;

namespace testing_support {

namespace {

std::string FindNginx() {
  for (const char* p : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
    if (::access(p, X_OK) == 0) return p;
  }
  return "";
}

// Runs a program (no shell) with its output going to `log`; its exit status, or -1.
int Run(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  // The pointers borrow the strings in `args`, which outlive the spawn; the null added below ends
  // the array as exec requires.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // With an empty stdin, a program that asks a question reads end of file instead of waiting for
  // an answer.
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // File actions run in the order added, so stdout is already the log when stderr is made a copy
  // of it.
  posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  // A program ended by a signal has no exit status and counts as -1, like one that could not be
  // spawned.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding to port 0 makes the kernel choose a free port, which getsockname then reads back. The
// socket is closed again so that nginx can bind the port; 0 means that no port was obtained.
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
    port = ntohs(a.sin_port);
  }
  ::close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Debian's nginx, installed with apt-get when it is missing.
std::string EnsureNginx(const std::string& log, std::string& why) {
  if (std::string n = FindNginx(); !n.empty()) return n;
  const bool root = ::geteuid() == 0;
  // With -n sudo fails instead of asking for a password, so an unattended run does not hang here.
  std::vector<std::string> prefix = root ? std::vector<std::string>{} : std::vector<std::string>{"sudo", "-n"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), prefix.begin(), prefix.end());
    return args;
  };
  ::setenv("DEBIAN_FRONTEND", "noninteractive", 1);
  Run(with({"apt-get", "update", "-qq"}), log);
  Run(with({"apt-get", "install", "-y", "-qq", "--no-install-recommends", "nginx-light"}), log);
  // The exit statuses of both apt-get runs are ignored; what decides is whether an executable is
  // now at one of the known paths.
  if (std::string n = FindNginx(); !n.empty()) return n;
  auto text = engine::files::ReadText(log);
  why = "nginx is not installed and apt-get could not install it" + (text ? ": " + text->substr(0, 400) : "");
  return "";
}

bool Nginx::Start(const std::string& binary, const std::string& prefix, const std::string& root, std::string& why) {
  port_ = FreeLoopbackPort();
  const std::string conf = prefix + "/nginx.conf";
  engine::files::CreateDirectories(prefix + "/body");
  access_ = prefix + "/access.log";
  // The server block is docs/publishing.md's, on a port of its own.
  const std::string text = "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + prefix +
                           "/nginx.pid;\nerror_log " + prefix + "/error.log;\nevents { worker_connections 64; }\n" +
                           "http {\n  log_format counted '$status $body_bytes_sent $uri';\n  access_log " + access_ +
                           " counted;\n  client_body_temp_path " + prefix +
                           "/body;\n  types { application/octet-stream kq; text/html html; }\n  server {\n"
                           "    listen 127.0.0.1:" +
                           std::to_string(port_) + ";\n    root " + root +
                           ";\n"
                           "    location /orbel/android/assets/ {\n"
                           "      types { application/octet-stream kq; }\n"
                           "      etag on;\n"
                           "      if_modified_since exact;\n"
                           "      add_header Cache-Control \"no-cache\" always;\n"
                           "      gzip off;\n"
                           "    }\n"
                           "    location /pano/ {\n"
                           "      add_header Cache-Control \"no-cache\" always;\n"
                           "    }\n"
                           "  }\n}\n";
  if (!engine::files::WriteAllAtomic(conf, text)) {
    why = "cannot write " + conf;
    return false;
  }
  log_ = prefix + "/error.log";
  // The configuration turns off daemon mode and the master process, so the spawned pid is the
  // server itself and can be waited for and signalled directly. The -e option names the error log
  // on the command line, so that early startup errors land there too.
  std::vector<std::string> args = {binary, "-p", prefix, "-c", conf, "-e", log_};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (posix_spawn(&pid_, binary.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (pid_ <= 0) {
    why = "nginx cannot be started";
    return false;
  }
  // Up to 250 tries with 20 ms sleeps give nginx about five seconds to come up. If time runs out
  // while it still runs, pid_ stays set and Stop ends it later.
  for (int i = 0; i < 250; ++i) {
    if (Accepts(port_)) return true;
    int status;
    // WNOHANG only looks: it returns the pid once nginx has exited, which also reaps it. Clearing
    // pid_ then keeps Stop from signalling a pid the system may have reused.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto errors = engine::files::ReadText(log_);
  why = "nginx did not come up: " + (errors ? *errors : std::string("no log"));
  return false;
}

Nginx::~Nginx() { Stop(); }

void Nginx::Stop() {
  // Makes a second Stop, or one after a failed start, do nothing. It also keeps -1 away from kill,
  // which would take it as every process the user may signal.
  if (pid_ > 0) {
    // A graceful stop: the requests under way end, and are logged, before nginx exits.
    ::kill(pid_, SIGQUIT);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

std::vector<Nginx::Hit> Nginx::Hits() const {
  std::vector<Hit> hits;
  auto text = engine::files::ReadText(access_);
  // An unreadable log gives an empty list, the same result as no requests.
  if (!text) return hits;
  std::istringstream lines(*text);
  // Fields follow the configured log format: "200 5120 /pano/a.html" gives status 200, 5120 body
  // bytes and that path. Extraction splits at whitespace, so paths must contain none.
  Hit h;
  while (lines >> h.status >> h.bodyBytes >> h.path) hits.push_back(h);
  return hits;
}

// Compares the whole path with nginx's $uri, which is decoded and has no query string, so pass
// `path` in that form.
std::vector<Nginx::Hit> Nginx::HitsOf(const std::string& path) const {
  std::vector<Hit> hits;
  for (const Hit& h : Hits()) {
    if (h.path == path) hits.push_back(h);
  }
  return hits;
}

}  // namespace testing_support
