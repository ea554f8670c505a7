#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <stdexcept>
#include <thread>

#include "AssetTestSupport.h"
#include "PackageWriter.h"
#include "platform/base/Files.h"

using asset_tests::AssetFetchTest;
using assetserver::Fault;
using engine::Bytes;

namespace {

class Downloads : public AssetFetchTest {
 protected:
  engine::DownloadPtr Fetch(const std::string& url) {
    auto r = downloader_->Start(url);
    EXPECT_TRUE(RunUntil([&] { return r->Done(); })) << url;
    return r;
  }
};

}  // namespace

TEST_F(Downloads, LocalFilesAndPackageEntriesCompleteInTheNextFrameNeverInTheCall) {
  // A file, a package entry and two missing ones, started between frames.
  const Bytes body = {1, 2, 3, 4, 5};
  const std::string file = data_.File("local.bin");
  ASSERT_TRUE(engine::files::WriteAllAtomic(file, body));
  const std::string package = data_.File("app.zip");
  ASSERT_TRUE(kqpack::WritePackage(package, {{"assets/kq/a.kq", body}}));

  struct Case {
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"file://" + file, true},
      {"jar:file://" + package + "!/assets/kq/a.kq", true},
      {"file://" + data_.File("missing.bin"), false},
      {"jar:file://" + package + "!/assets/kq/missing.kq", false},
      {"jar:file://" + data_.File("no-such.zip") + "!/assets/kq/a.kq", false},
  };
  for (const Case& c : cases) {
    auto r = downloader_->Start(c.url);
    EXPECT_FALSE(r->Done()) << c.url;
    E().Step();
    ASSERT_TRUE(r->Done()) << c.url;
    EXPECT_EQ(r->Failed(), !c.ok) << c.url << ": " << r->FailureText();
    EXPECT_EQ(r->HttpStatus(), 0);
    if (c.ok) {
      EXPECT_EQ(r->Data(), body);
      EXPECT_EQ(T().Last(engine::kinds::kDownloadDone)->Get("url"), c.url);
    } else {
      EXPECT_FALSE(r->TransportError().empty());
      EXPECT_EQ(T().Last(engine::kinds::kDownloadFailed)->Get("url"), c.url);
    }
  }
  EXPECT_EQ(T().Count(engine::kinds::kDownloadStart), std::size(cases));
}

TEST_F(Downloads, HttpCarriesBytesStatusAndTransportErrors) {
  // One file on the asset server, fetched as it is and through each kind of misbehaviour.
  Bytes body(300000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7);
  Serve("text/a.kq", body);
  const std::string url = UrlOf("text/a.kq");

  auto ok = Fetch(url);
  EXPECT_FALSE(ok->Failed()) << ok->FailureText();
  EXPECT_EQ(ok->HttpStatus(), 200);
  EXPECT_EQ(ok->Data(), body);

  auto missing = Fetch(UrlOf("text/none.kq"));
  EXPECT_TRUE(missing->Failed());
  EXPECT_TRUE(missing->TransportError().empty());
  EXPECT_EQ(missing->HttpStatus(), 404);

  // Another origin that serves the same folder: a redirect there would be followed.
  assetserver::AssetServer other(serverRoot_.Path());
  ASSERT_TRUE(other.Start("127.0.0.1", 0));
  Serve("text/b.kq", Bytes(10, 2));
  struct Case {
    const char* what;
    Fault fault;
    long status;
  };
  const Case cases[] = {
      {"redirect within the server", Fault::Redirect(PathOf("text/b.kq")), 302},
      {"redirect to another origin", Fault::Redirect(other.BaseUrl() + PathOf("text/a.kq")), 302},
      {"server error", Fault::Status(500), 500},
      {"body cut short", Fault::Truncate(1000), 200},
      {"stall after some bytes", Fault::Stall(1000), 200},
      {"stall before any byte", Fault::Stall(0), 200},
  };
  for (const Case& c : cases) {
    server_->SetFault(PathOf("text/a.kq"), c.fault);
    auto r = Fetch(url);
    EXPECT_TRUE(r->Failed()) << c.what;
    EXPECT_EQ(r->HttpStatus(), c.status) << c.what;
    if (c.status < 400) {
      EXPECT_FALSE(r->TransportError().empty()) << c.what;
    }
    EXPECT_EQ(T().Last(engine::kinds::kDownloadFailed)->Get("url"), url);
  }
  server_->ClearFaults();

  // Nothing listens on the port any more.
  const std::string down = UrlOf("text/a.kq");
  server_->Stop();
  auto refused = Fetch(down);
  EXPECT_TRUE(refused->Failed());
  EXPECT_FALSE(refused->TransportError().empty());
  EXPECT_EQ(refused->HttpStatus(), 0);
}

TEST_F(Downloads, UnsupportedSchemesFailAndCancelledRequestsNeverComplete) {
  // A scheme the downloader does not speak, and a request given up while it stalls.
  auto ftp = downloader_->Start("ftp://127.0.0.1/x");
  E().Step();
  ASSERT_TRUE(ftp->Done());
  EXPECT_NE(ftp->TransportError().find("unsupported"), std::string::npos);

  Serve("text/slow.kq", Bytes(100, 1));
  server_->SetFault(PathOf("text/slow.kq"), Fault::Stall(10));
  auto r = downloader_->Start(UrlOf("text/slow.kq"));
  E().Step();
  r->Cancel();
  EXPECT_TRUE(RunUntil([&] { return downloader_->Pending() == 0; }));
  E().Step();
  EXPECT_FALSE(r->Done());
}

TEST_F(Downloads, ASlowDripAndAnEndlessBodyAreGivenUp) {
  // A server that sends a byte now and then (never long enough apart to count as a stall),
  // and one whose body never ends: neither may hold a fetch or its memory for long.
  Serve("text/drip.kq", Bytes(1000, 3));
  server_->SetFault(PathOf("text/drip.kq"), Fault::Drip(0.05));
  auto dripped = Fetch(UrlOf("text/drip.kq"));
  EXPECT_TRUE(dripped->Failed());
  EXPECT_NE(dripped->TransportError().find("slower than"), std::string::npos) << dripped->TransportError();

  // With the settings a user runs: the body stops at the pack limit, far below a phone's memory.
  auto phone = std::make_unique<engine::NetDownloader>(E());
  downloader_ = phone.get();
  E().Provide<engine::Downloader>(std::move(phone));
  Serve("text/endless.kq", Bytes(10, 3));
  server_->SetFault(PathOf("text/endless.kq"), Fault::Endless());
  auto endless = downloader_->Start(UrlOf("text/endless.kq"));
  ASSERT_TRUE(RunUntil([&] { return endless->Done(); }, 20));
  EXPECT_TRUE(endless->Failed());
  EXPECT_NE(endless->TransportError().find("larger than 33554432 bytes"), std::string::npos)
      << endless->TransportError();
}

TEST_F(Downloads, ABodyAnnouncedOverTheLimitIsRefusedFromItsHeader) {
  // A server that announces 5000 bytes, sends 100 and then stalls: the announced length alone
  // refuses it, before the body is read (nothing comes after those 100 bytes to end it else).
  engine::DownloadSettings settings = asset_tests::QuickSettings();
  settings.maxBytes = 1000;
  settings.stallTimeout = 10;
  auto small = std::make_unique<engine::NetDownloader>(E(), settings);
  downloader_ = small.get();
  E().Provide<engine::Downloader>(std::move(small));
  Serve("text/big.kq", Bytes(5000, 7));
  server_->SetFault(PathOf("text/big.kq"), Fault::Stall(100));
  auto r = downloader_->Start(UrlOf("text/big.kq"));
  ASSERT_TRUE(RunUntil([&] { return r->Done(); }, 8)) << "waited for the body";
  EXPECT_TRUE(r->Failed());
  EXPECT_EQ(r->TransportError(), "body larger than 1000 bytes (Content-Length: 5000)");
  EXPECT_TRUE(r->Data().empty());
}

TEST_F(Downloads, APreparationRunsOffTheFrameThreadAndItsRequestCompletesInTheSameFrame) {
  // The same body from a file and from the server, fetched with and without a preparation on
  // the simulated clock (the transfers settled between frames): both complete in the same
  // frame, in the order they were made, the prepared one with what its preparation made of the
  // body on another thread.
  const Bytes body(5000, 9);
  const std::string file = data_.File("local.bin");
  ASSERT_TRUE(engine::files::WriteAllAtomic(file, body));
  Serve("text/a.kq", body);
  struct Made {
    std::thread::id on;
    size_t size;
  };
  auto prepare = [](Bytes& b) -> std::any {
    auto made = std::make_shared<Made>(Made{std::this_thread::get_id(), b.size()});
    b.clear();
    return made;
  };
  for (const std::string& url : {"file://" + file, UrlOf("text/a.kq")}) {
    SCOPED_TRACE(url);
    auto prepared = downloader_->StartPrepared(url, prepare);
    auto plain = downloader_->Start(url);
    EXPECT_FALSE(prepared->Done());
    const size_t done = T().Count(engine::kinds::kDownloadDone);
    for (int frame = 0; frame < 100 && !plain->Done(); ++frame) {
      ASSERT_TRUE(downloader_->WaitForTransfers(std::chrono::seconds(5)));
      E().Step();
      ASSERT_EQ(prepared->Done(), plain->Done()) << "frame " << frame;
    }
    ASSERT_TRUE(prepared->Done());
    EXPECT_EQ(plain->Data(), body);
    auto* made = std::any_cast<std::shared_ptr<Made>>(&prepared->Prepared());
    ASSERT_TRUE(made && *made);
    EXPECT_NE((*made)->on, std::this_thread::get_id());
    EXPECT_EQ((*made)->size, body.size());
    EXPECT_TRUE(prepared->Data().empty());
    EXPECT_EQ(prepared->BodySize(), body.size());
    const auto events = T().OfKind(engine::kinds::kDownloadDone);
    ASSERT_EQ(events.size(), done + 2);
    for (size_t i = done; i < events.size(); ++i) {
      EXPECT_EQ(events[i]->Get("bytes"), std::to_string(body.size()));
      EXPECT_EQ(events[i]->frame, events[done]->frame);
    }
  }
}

TEST_F(Downloads, NoPreparationForAFailedTransferNoneLeftForAGivenUpOneAndNothingThrownOut) {
  // A missing file on the server is not prepared; a preparation that throws completes its
  // request with nothing prepared; what was prepared for a request given up before its frame
  // is dropped with it.
  Serve("text/a.kq", Bytes(100, 4));
  int calls = 0;
  auto missing = downloader_->StartPrepared(UrlOf("text/none.kq"), [&](Bytes&) -> std::any {
    ++calls;
    return 1;
  });
  auto throwing =
      downloader_->StartPrepared(UrlOf("text/a.kq"), [](Bytes&) -> std::any { throw std::runtime_error("broken"); });
  std::weak_ptr<int> product;
  auto dropped = downloader_->StartPrepared(UrlOf("text/a.kq"), [&](Bytes&) -> std::any {
    auto p = std::make_shared<int>(7);
    product = p;
    return p;
  });
  ASSERT_TRUE(downloader_->WaitForTransfers(std::chrono::seconds(5)));
  EXPECT_FALSE(product.expired()) << "prepared before the frame";
  dropped->Cancel();
  E().Step();
  ASSERT_TRUE(missing->Done());
  EXPECT_EQ(missing->HttpStatus(), 404);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(missing->Prepared().has_value());
  ASSERT_TRUE(throwing->Done());
  EXPECT_FALSE(throwing->Failed());
  EXPECT_FALSE(throwing->Prepared().has_value());
  EXPECT_FALSE(dropped->Done());
  EXPECT_TRUE(product.expired());
  EXPECT_EQ(downloader_->Pending(), 0u);
}
