#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AssetServer.h"
#include "platform/base/Files.h"
#include "support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `request` as it is and reads the answer until the server closes or `seconds` pass.
std::string Answer(int port, const std::string& request, double seconds = 5) {
  const int fd = Connect(port);
  if (fd < 0) return "";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  char buf[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string GetAnswer(int port, const std::string& path, double seconds = 5) {
  return Answer(port, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n", seconds);
}

// The status line of the answer ("" when none came).
std::string Get(int port, const std::string& path, double seconds = 5) {
  const std::string answer = GetAnswer(port, path, seconds);
  return answer.substr(0, answer.find("\r\n"));
}

class AssetServing : public ::testing::Test {
 protected:
  AssetServing() {
    assets_ = root_.Path() + assetserver::AssetServer::kAssetPath;
    engine::files::CreateDirectories(assets_ + "text");
    EXPECT_TRUE(engine::files::WriteAllAtomic(assets_ + "text/a.kq", "the pack"));
  }

  testing_support::TempDir root_;
  testing_support::TempDir outside_;
  std::string assets_;
};

}  // namespace

// Only regular files inside the served folder go out: a link that leads outside it, and a
// path cut short by a NUL (an "a.kq%00.png" that the file system reads as "a.kq"), are refused.
TEST_F(AssetServing, ServesNothingOutsideItsFolderAndNoPathCutAtANul) {
  ASSERT_TRUE(engine::files::WriteAllAtomic(outside_.File("secret.kq"), "secret"));
  namespace fs = std::filesystem;
  fs::create_symlink(outside_.File("secret.kq"), assets_ + "text/link.kq");
  fs::create_directory_symlink(outside_.Path(), assets_ + "out");
  fs::create_symlink(assets_ + "text/a.kq", assets_ + "text/alias.kq");
  assetserver::AssetServer server(root_.Path());
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  const std::string base = assetserver::AssetServer::kAssetPath;
  EXPECT_EQ(Get(server.Port(), base + "text/a.kq"), "HTTP/1.1 200 OK");
  EXPECT_EQ(Get(server.Port(), base + "text/alias.kq"), "HTTP/1.1 200 OK") << "a link within the folder serves";
  EXPECT_EQ(Get(server.Port(), base + "text/link.kq"), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Get(server.Port(), base + "out/secret.kq"), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Get(server.Port(), base + "text/a.kq%00.png"), "HTTP/1.1 400 Bad Request");
}

// A path that a file server which decodes "%2F" would read as a step up, or as a way around
// a folder, is refused whole, even where the step would land inside the served folder; the
// pages carry their content security policy.
TEST_F(AssetServing, APathWithAnEncodedSeparatorOrADotSegmentIsRefused) {
  engine::files::CreateDirectories(root_.File("pano/qingxiushan"));
  engine::files::CreateDirectories(root_.File("pano/lib"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(root_.File("pano/qingxiushan/tour.html"), "<!doctype html>"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(root_.File("pano/lib/pano.js"), "//"));
  assetserver::AssetServer server(root_.Path());
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  const std::string page = GetAnswer(server.Port(), "/pano/qingxiushan/tour.html");
  EXPECT_EQ(page.substr(0, page.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_NE(page.find(std::string("\r\nContent-Security-Policy: ") + assetserver::AssetServer::kPagePolicy + "\r\n"),
            std::string::npos)
      << page;
  for (const char* path :
       {"/pano/qingxiushan/%2e%2e%2flib/pano.js", "/pano/qingxiushan/..%2Flib/pano.js", "/pano/lib%2fpano.js",
        "/pano/qingxiushan/..%5Clib%5Cpano.js", "/pano/qingxiushan/%2e%2e%2f%2e%2e%2forbel/android/assets/text/a.kq"}) {
    EXPECT_EQ(Get(server.Port(), path), "HTTP/1.1 400 Bad Request") << path;
  }
}

// Two hundred clients that each send the head of a request a byte every half second hold no
// worker while they do: a whole request is answered while every one of them is still
// connected. (The head time-out is long here, so that only the server's way of waiting for
// heads decides; the slow clients give up after 20 s, which bounds the test.)
TEST_F(AssetServing, SlowClientsSendingTheirHeadsHoldNoWorker) {
  assetserver::ServerLimits limits;
  limits.headTimeout = 60;
  assetserver::AssetServer server(root_.Path(), limits);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
    // The listener's backlog is short: a burst of connections would wait for SYN retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    const std::string head = "GET /orbel/android/assets/text/a.kq HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    const auto until = Clock::now() + std::chrono::seconds(20);
    for (size_t at = 0; dripping && Clock::now() < until; ++at) {
      for (int fd : slow) ::send(fd, head.data() + (at % head.size()), 1, MSG_NOSIGNAL);
      for (int i = 0; i < 10 && dripping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    dripping = false;
    for (int fd : slow) ::shutdown(fd, SHUT_RDWR);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  const std::string status = Get(server.Port(), std::string(assetserver::AssetServer::kAssetPath) + "text/a.kq", 25);
  const bool allWaiting = dripping;
  size_t closedByServer = 0;
  for (int fd : slow) {
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    closedByServer += ::poll(&p, 1, 0) > 0;
  }
  dripping = false;
  drip.join();
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  EXPECT_TRUE(allWaiting) << "answered only once the slow clients had given up";
  EXPECT_EQ(closedByServer, 0u);
}

// Forty connections that send the head of a request a byte at a time and never finish it do
// not keep a real request waiting: each is closed once its head takes longer than the limit.
TEST_F(AssetServing, IdleHalfSentRequestsAreClosedAtTheHeadTimeOut) {
  assetserver::ServerLimits limits;
  limits.headTimeout = 0.5;
  assetserver::AssetServer server(root_.Path(), limits);
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  std::vector<int> idle;
  for (int i = 0; i < 40; ++i) {
    idle.push_back(Connect(server.Port()));
    // The listener's backlog is short: a burst of connections would wait for SYN retries.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    const std::string head = "GET /orbel/android/assets/text/a.kq HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (size_t at = 0; dripping && at < 100; ++at) {
      for (int fd : idle) ::send(fd, head.data() + (at % head.size()), 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = Clock::now();
  EXPECT_EQ(Get(server.Port(), std::string(assetserver::AssetServer::kAssetPath) + "text/a.kq", 4), "HTTP/1.1 200 OK");
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 3.0);
  dripping = false;
  drip.join();
  for (int fd : idle) ::close(fd);
}

// A port another server listens on cannot be taken, and the error says so.
TEST_F(AssetServing, StartSaysWhyItCannotListen) {
  assetserver::AssetServer first(root_.Path());
  ASSERT_TRUE(first.Start("127.0.0.1", 0));
  assetserver::AssetServer second(root_.Path());
  const engine::Status st = second.Start("127.0.0.1", first.Port());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "cannot listen on 127.0.0.1:" + std::to_string(first.Port()));
}

// With the web app beside the city: its files at "/" (index.html for "/") with the site's own
// policy and types, a compressed copy only where the browser takes it, nothing outside its
// folder; and every answer, the city's too, isolates the page (its threads need it; a framed
// tour page without the embedder policy would be blocked).
TEST_F(AssetServing, ServesTheWebAppBesideTheCityWithItsHeaders) {
  testing_support::TempDir site;
  ASSERT_TRUE(engine::files::WriteAllAtomic(site.Path() + "/index.html", "<!doctype html>"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(site.Path() + "/guide.wasm", "plain wasm"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(site.Path() + "/guide.wasm.br", "brotli wasm"));
  ASSERT_TRUE(engine::files::WriteAllAtomic(outside_.Path() + "/secret", "secret"));
  std::error_code ec;
  std::filesystem::create_symlink(outside_.Path() + "/secret", site.Path() + "/link", ec);
  assetserver::AssetServer server(root_.Path());
  server.ServeSite(site.Path());
  ASSERT_TRUE(server.Start("127.0.0.1", 0));
  const auto header = [](const std::string& answer, const std::string& name) {
    const size_t at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string("(none)");
    const size_t from = at + name.size() + 4;
    return answer.substr(from, answer.find("\r\n", from) - from);
  };
  const auto body = [](const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); };

  const std::string page = GetAnswer(server.Port(), "/");
  EXPECT_EQ(page.substr(0, page.find("\r\n")), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(page), "<!doctype html>");
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header(page, "Content-Security-Policy"), assetserver::AssetServer::kSitePolicy);

  struct Case {
    const char* accept;
    const char* encoding;
    const char* body;
  };
  for (const Case& c : {Case{"gzip, deflate, br", "br", "brotli wasm"}, Case{"gzip", "(none)", "plain wasm"},
                        Case{"", "(none)", "plain wasm"}}) {
    const std::string a =
        Answer(server.Port(), std::string("GET /guide.wasm HTTP/1.0\r\nHost: 127.0.0.1\r\n") +
                                  (*c.accept ? std::string("Accept-Encoding: ") + c.accept + "\r\n" : "") + "\r\n");
    EXPECT_EQ(header(a, "Content-Type"), "application/wasm") << c.accept;
    EXPECT_EQ(header(a, "Content-Encoding"), c.encoding) << c.accept;
    EXPECT_EQ(body(a), c.body) << c.accept;
  }
  // A text file without a compressed copy goes as it is (not compressed on the fly, once more).
  const std::string plain =
      Answer(server.Port(), "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, br\r\n\r\n");
  EXPECT_EQ(header(plain, "Content-Encoding"), "(none)");
  EXPECT_EQ(body(plain), "<!doctype html>");
  EXPECT_EQ(Get(server.Port(), "/link"), "HTTP/1.1 404 Not Found") << "a link out of the site";
  EXPECT_EQ(Get(server.Port(), "/missing.js"), "HTTP/1.1 404 Not Found");

  const std::string pack = GetAnswer(server.Port(), std::string(assetserver::AssetServer::kAssetPath) + "text/a.kq");
  EXPECT_EQ(body(pack), "the pack");
  EXPECT_EQ(header(pack, "Content-Security-Policy"), assetserver::AssetServer::kPagePolicy);
  for (const std::string& a : {page, pack}) {
    EXPECT_EQ(header(a, "Cross-Origin-Opener-Policy"), "same-origin");
    EXPECT_EQ(header(a, "Cross-Origin-Embedder-Policy"), "require-corp");
    EXPECT_EQ(header(a, "Cross-Origin-Resource-Policy"), "same-origin");
  }
}
