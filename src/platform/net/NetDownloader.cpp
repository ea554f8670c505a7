#include "platform/net/NetDownloader.h"

#include <curl/curl.h>
#include <strings.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/ContentHash.h"
#include "platform/scene/Engine.h"

namespace engine {

namespace {

struct Outcome {
  DownloadPtr request;
  uint64_t startFrame = 0;
  uint64_t sequence = 0;  // the order of the requests, which is the order of publishing
  Bytes data;
  std::string error;
  long status = 0;
  // Work on the body for the preparation worker; local requests with one are read there too.
  DownloadPrepare prepare;
  bool local = false;
  bool prepared = false;
  size_t bodySize = 0;
  std::any product;
  // A cached copy asked for again: what the server said (for "cache.revalidate").
  bool revalidated = false;
  std::string originUrl, copyPath, revalidateResult, revalidateError;
  long revalidateStatus = 0;
  size_t revalidateBytes = 0;

  bool Worked() const { return error.empty() && status < 400; }
};

// A request for a cached copy: the copy, and its validator when it matches the copy's bytes.
struct Revalidation {
  std::string copy;
  std::string validator;  // the validator file
  Bytes cached;
  bool readable = false;
  std::string etag, lastModified;
  std::function<Status(const Bytes&)> accept;
};

struct Transfer {
  Outcome outcome;
  std::string url;  // what is asked of the server (a cached copy's origin for a revalidation)
  std::unique_ptr<Revalidation> revalidation;
  // An http(s) request below a mirrored URL: where its answer's validator goes.
  std::string validatorFor;
  // The last response's validators.
  std::string etag, lastModified;
  curl_slist* headers = nullptr;
  CURL* easy = nullptr;
  size_t maxBytes = 0;
  bool tooBig = false;
  // The body's length as the last header block announced it, -1 when none did.
  long long announced = -1;
  // Stall detection: the time the last byte came (or the transfer began).
  std::chrono::steady_clock::time_point lastProgress;
  curl_off_t lastBytes = -1;
  std::chrono::duration<double> stallAfter{0};
  bool stalled = false;
  // Minimum speed: the window under way, the bytes at its start, and the least it must bring.
  std::chrono::steady_clock::time_point windowStart;
  curl_off_t windowBytes = 0;
  std::chrono::duration<double> window{0};
  double leastPerWindow = 0;
  bool slow = false;
  char errors[CURL_ERROR_SIZE] = {};
};

// Runs on the worker thread inside curl_multi_perform, so it uses the transfer without a lock.
size_t OnBody(char* ptr, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Tested before appending, so the body never exceeds the limit: with a limit of 100 and 90 bytes
  // held, a chunk of 10 is taken and one of 11 ends the transfer.
  if (t->outcome.data.size() + n > t->maxBytes) {
    t->tooBig = true;
    return 0;  // aborts the transfer
  }
  if (t->outcome.data.empty()) {
    // Room for the announced length at once, so the body is not copied as it grows.
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The length is only the server's claim, and -1 when unknown. A claim above the limit reserves
    // nothing; the test on the real bytes decides.
    if (length > 0 && static_cast<uint64_t>(length) <= t->maxBytes)
      t->outcome.data.reserve(static_cast<size_t>(length));
  }
  t->outcome.data.insert(t->outcome.data.end(), ptr, ptr + n);
  return n;
}

// The value of a header line named `name` (lower case, with its colon), trimmed.
bool HeaderValue(const char* line, size_t n, const char* name, std::string& value) {
  const size_t length = std::strlen(name);
  if (n <= length || strncasecmp(line, name, length) != 0) return false;
  value.assign(line + length, n - length);
  const size_t first = value.find_first_not_of(" \t");
  const size_t last = value.find_last_not_of(" \t\r\n");
  value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  // A header value with a line break inside could forge another header when sent back.
  if (value.find_first_of("\r\n") != std::string::npos) value.clear();
  return true;
}

// The part of `path` below `folder`, when it stays inside it ("" otherwise).
std::string Below(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return "";
  std::string rel = path.substr(folder.size());
  if (rel.front() == '/' || rel.find_first_of("\\?#") != std::string::npos) return "";
  size_t start = 0;
  for (;;) {
    const size_t end = rel.find('/', start);
    const std::string part = rel.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return "";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return rel;
}

// A validator file: the content hash of the bytes it validates, then the ETag, then the
// Last-Modified date, one a line.
struct Validator {
  std::string hash, etag, lastModified;
};

Validator ReadValidator(const std::string& path) {
  Validator v;
  auto text = files::ReadText(path);
  if (!text) return v;
  std::string* fields[] = {&v.hash, &v.etag, &v.lastModified};
  size_t at = 0;
  for (std::string* f : fields) {
    const size_t end = text->find('\n', at);
    if (end == std::string::npos) return Validator{};
    *f = text->substr(at, end - at);
    at = end + 1;
  }
  return v;
}

// Stores the validator of `body` (or removes a stale one when the answer carried none).
void StoreValidator(const std::string& path, const Bytes& body, const std::string& etag,
                    const std::string& lastModified) {
  if (etag.empty() && lastModified.empty()) {
    files::Remove(path);
    return;
  }
  files::CreateDirectories(files::ParentPath(path));
  (void)files::WriteAllAtomic(path, ContentHash(body.data(), body.size()) + "\n" + etag + "\n" + lastModified + "\n");
}

// Notes the announced length of the body (the last response's, after any interim answer).
size_t OnHeader(char* ptr, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  static constexpr char kName[] = "content-length:";
  constexpr size_t kLength = sizeof kName - 1;
  if (n > kLength && strncasecmp(ptr, kName, kLength) == 0) {
    const std::string value(ptr + kLength, n - kLength);
    char* end = nullptr;
    const long long v = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && v >= 0) t->announced = v;
  } else if (n >= 5 && std::strncmp(ptr, "HTTP/", 5) == 0) {
    t->announced = -1;
    t->etag.clear();
    t->lastModified.clear();
  } else {
    std::string value;
    if (HeaderValue(ptr, n, "etag:", value)) {
      t->etag = value;
    } else if (HeaderValue(ptr, n, "last-modified:", value)) {
      t->lastModified = value;
    }
  }
  return n;
}

// Gives a transfer up when no byte has come for the stall time, headers included.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  const auto now = std::chrono::steady_clock::now();
  // A drip of single bytes is no stall, but it must not hold a fetch for the total time-out.
  if (t->leastPerWindow > 0 && now - t->windowStart >= t->window) {
    // With the default settings a window must bring 1024 x 30 = 30720 bytes. Windows follow one
    // another without overlap, so a slow spell is noticed only when the window under way closes.
    if (static_cast<double>(received - t->windowBytes) < t->leastPerWindow) {
      t->slow = true;
      return 1;  // aborts the transfer
    }
    t->windowStart = now;
    t->windowBytes = received;
  }
  if (received != t->lastBytes) {
    t->lastBytes = received;
    t->lastProgress = now;
    return 0;
  }
  // A stall time of zero switches this test off.
  if (t->stallAfter.count() > 0 && now - t->lastProgress > t->stallAfter) {
    t->stalled = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void ReadFile(const std::string& path, size_t maxBytes, Outcome& out) {
  if (!files::FileExists(path)) {
    out.error = "no such file: " + path;
    return;
  }
  auto bytes = files::ReadAll(path);
  if (!bytes) {
    out.error = bytes.error();
  } else if (bytes->size() > maxBytes) {
    out.error = path + ": larger than " + std::to_string(maxBytes) + " bytes";
  } else {
    out.data = std::move(*bytes);
  }
}

// The text belongs to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string ZipErrorText(int code) {
  zip_error_t ze;
  zip_error_init_with_code(&ze, code);
  std::string text = zip_error_strerror(&ze);
  zip_error_fini(&ze);
  return text;
}

// Splits at the first "!/": for "/p/base.zip!/a/b.bin" `bang` is 11, the package is "/p/base.zip"
// and the entry, from position 13, is "a/b.bin". Failures are reported through out.error and leave
// the body empty.
void ReadPackageEntry(const std::string& url, size_t maxBytes, Outcome& out) {
  const std::string rest = url.substr(std::strlen("jar:file://"));
  const size_t bang = rest.find("!/");
  if (bang == std::string::npos) {
    out.error = "not a package URL (no \"!/\"): " + url;
    return;
  }
  const std::string package = rest.substr(0, bang);
  const std::string entry = rest.substr(bang + 2);
  int code = 0;
  zip_t* zip = zip_open(package.c_str(), ZIP_RDONLY, &code);
  if (!zip) {
    out.error = "application package " + package + " cannot be opened: " + ZipErrorText(code);
    return;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // The size must be marked valid, because both the limit test and the buffer below depend on it.
  if (entry.empty() || zip_stat(zip, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    out.error = "no entry " + entry + " in the application package";
  } else if (st.size > maxBytes) {
    out.error = entry + ": larger than " + std::to_string(maxBytes) + " bytes";
  } else if (zip_file_t* f = zip_fopen(zip, entry.c_str(), 0)) {
    out.data.resize(static_cast<size_t>(st.size));
    size_t done = 0;
    // One zip_fread may return less than was asked for, so reading goes on until the announced
    // size is reached. Zero or a negative count ends the loop early, and the comparison below
    // turns that into an error rather than a short body.
    while (done < out.data.size()) {
      const zip_int64_t n = zip_fread(f, out.data.data() + done, out.data.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != out.data.size()) {
      out.error = entry + ": read failed: " + zip_strerror(zip);
      out.data.clear();
    }
    zip_fclose(f);
  } else {
    out.error = entry + ": cannot be read: " + zip_strerror(zip);
  }
  // Closes the archive without writing anything back; the branches above all come through here
  // once it is open.
  zip_discard(zip);
}

// Seconds a revalidation waits for its connection at most.
constexpr float kRevalidateConnectTimeout = 3;

// 1.5 seconds gives 1500. Zero and negative values give 0, and so does a positive time that rounds
// below one millisecond.
long Millis(float seconds) { return seconds > 0 ? static_cast<long>(std::lround(seconds * 1000.0)) : 0; }

}  // namespace

struct NetDownloader::Core {
  Core(Engine& e, DownloadSettings s) : engine(e), settings(s) {}

  Engine& engine;
  DownloadSettings settings;
  CacheMirror mirror;  // set before the first request, read only afterwards

  // Main thread only.
  std::vector<Outcome> ready;
  // Counts requests started but not yet handled by Publish; cancelled ones count until then too.
  size_t pending = 0;
  uint64_t nextSequence = 0;

  // Prepared local requests not yet published: (sequence, start frame).
  std::vector<std::pair<uint64_t, uint64_t>> localAwaited;

  // Shared with the workers, under `mutex`.
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::deque<Outcome> toPrepare;
  std::condition_variable prepareChanged;
  std::vector<Outcome> finished;
  // Signalled by both background threads; Publish and WaitForTransfers wait on it.
  std::condition_variable finishedChanged;
  bool stop = false;

  CURLM* multi = nullptr;
  std::thread worker;
  std::thread preparer;

  void Work();
  void Prepare();
  void Publish();
  // Under `mutex`: a finished outcome goes to the preparation worker when it has work on a
  // body that arrived, else it is finished.
  void Finish(Outcome o);
  CURL* MakeEasy(Transfer& t) const;
  // On the worker: reads a cached copy and its validator before the copy's request is made.
  static void ReadCopy(Transfer& t);
  // On the worker, when a transfer has ended: what a revalidation delivers, and the validator
  // of an answer below the mirrored URL.
  static void Settle(Transfer& t);
  DownloadPtr Start(std::string url, DownloadPrepare prepare);
};

// Cancelled and failed outcomes also go to `finished`, because Publish must still count them off.
// The caller notifies `finishedChanged`, once for a whole batch.
void NetDownloader::Core::Finish(Outcome o) {
  if (o.prepare && o.Worked() && !o.request->Cancelled()) {
    toPrepare.push_back(std::move(o));
    prepareChanged.notify_one();
    return;
  }
  finished.push_back(std::move(o));
}

void NetDownloader::Core::Prepare() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    // The condition is tested under the mutex before sleeping, so work queued earlier is not
    // missed and a spurious wake-up does no harm.
    prepareChanged.wait(lock, [this] { return stop || !toPrepare.empty(); });
    // Stopping takes precedence over work still in the queue.
    if (stop) return;
    Outcome o = std::move(toPrepare.front());
    toPrepare.pop_front();
    // Reading and preparing can take long; without the lock held, the main thread and the transfer
    // worker can go on using the queues.
    lock.unlock();
    // Network outcomes arrive here with their body. A cancelled local request skips the reading
    // but still reaches `finished`, since Publish may be waiting for its sequence number.
    if (o.local && !o.request->Cancelled()) {
      const std::string& url = o.request->Url();
      if (StartsWith(url, "file://")) {
        std::string path = url.substr(std::strlen("file://"));
        // Drops the host name but keeps the slash: "localhost/a/b" becomes "/a/b".
        if (StartsWith(path, "localhost/")) path = path.substr(std::strlen("localhost"));
        ReadFile(path, settings.maxBytes, o);
      } else {
        ReadPackageEntry(url, settings.maxBytes, o);
      }
    }
    // Taken before the preparation, which may empty the body.
    o.bodySize = o.data.size();
    if (o.Worked() && !o.request->Cancelled()) {
      o.product = RunPrepare(o.prepare, o.data);
      // Set even when the preparation threw and the product is empty, so Publish does not run it
      // again.
      o.prepared = true;
    }
    // Destroys the callable, and what it holds, on this thread and before the lock is taken again.
    o.prepare = nullptr;
    lock.lock();
    finished.push_back(std::move(o));
    finishedChanged.notify_all();
  }
}

CURL* NetDownloader::Core::MakeEasy(Transfer& t) const {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
  if (t.revalidation) {
    // Asked only with a validator that belongs to the copy's bytes; without one, the whole file.
    if (!t.revalidation->etag.empty())
      t.headers = curl_slist_append(t.headers, ("If-None-Match: " + t.revalidation->etag).c_str());
    if (!t.revalidation->lastModified.empty())
      t.headers = curl_slist_append(t.headers, ("If-Modified-Since: " + t.revalidation->lastModified).c_str());
    if (t.headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
  }
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errors);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Never follow a redirect: the answer would be taken (and cached) as the asking URL's.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "guide-engine/1");
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  // A body whose announced length is over the limit is refused from its header, before any of
  // it is read.
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.maxBytes));
  // A cached copy is there to fall back on: a guide out of the network's reach uses it after a
  // short wait for the server rather than the whole connect time-out.
  const float connect =
      t.revalidation ? std::min(settings.connectTimeout, kRevalidateConnectTimeout) : settings.connectTimeout;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, std::max(1L, Millis(connect)));
  t.lastProgress = t.windowStart = std::chrono::steady_clock::now();
  t.stallAfter = std::chrono::duration<double>(settings.stallTimeout);
  t.window = std::chrono::duration<double>(settings.speedWindow);
  t.leastPerWindow =
      settings.speedWindow > 0 ? static_cast<double>(settings.minBytesPerSecond) * settings.speedWindow : 0;
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, Millis(settings.totalTimeout));
  return easy;
}

void NetDownloader::Core::ReadCopy(Transfer& t) {
  Revalidation& r = *t.revalidation;
  auto bytes = files::ReadAll(r.copy);
  if (!bytes) return;
  r.cached = std::move(*bytes);
  r.readable = true;
  Validator v = ReadValidator(r.validator);
  if (!v.hash.empty() && v.hash == ContentHash(r.cached.data(), r.cached.size())) {
    r.etag = std::move(v.etag);
    r.lastModified = std::move(v.lastModified);
  }
}

void NetDownloader::Core::Settle(Transfer& t) {
  Outcome& o = t.outcome;
  if (!t.revalidation) {
    if (!t.validatorFor.empty() && o.error.empty() && o.status == 200)
      StoreValidator(t.validatorFor, o.data, t.etag, t.lastModified);
    return;
  }
  Revalidation& r = *t.revalidation;
  o.revalidated = true;
  o.originUrl = t.url;
  o.copyPath = r.copy;
  o.revalidateStatus = o.status;
  o.revalidateBytes = o.data.size();
  if (o.error.empty() && o.status == 304 && r.readable) {
    o.revalidateResult = "not modified";
    o.data = std::move(r.cached);
  } else if (o.error.empty() && o.status == 200) {
    Status accepted = r.accept ? r.accept(o.data) : Status::Ok();
    if (accepted) {
      o.revalidateResult = "refreshed";
      // The copy is replaced whole (a temporary file renamed over it), its validator after it.
      if (Status written = files::WriteAllAtomic(r.copy, o.data); written) {
        StoreValidator(r.validator, o.data, t.etag, t.lastModified);
      } else {
        o.revalidateError = "the copy cannot be replaced: " + written.error();
      }
    } else if (r.readable) {
      o.revalidateResult = "kept";
      o.revalidateError = "the new file is refused: " + accepted.error();
      o.data = std::move(r.cached);
    } else {
      o.revalidateResult = "refused";
      o.revalidateError = accepted.error();
      o.error = "the new file is refused: " + accepted.error();
      o.data.clear();
      return;
    }
  } else if (r.readable) {
    o.revalidateResult = "kept";
    o.revalidateError = !o.error.empty() ? o.error : "HTTP " + std::to_string(o.status);
    o.data = std::move(r.cached);
  } else {
    // Neither the server nor the copy: the request fails as the read of a missing file would.
    o.revalidateResult = "failed";
    o.revalidateError = !o.error.empty() ? o.error : "HTTP " + std::to_string(o.status);
    o.error = "no such file: " + r.copy + " (and the server: " + o.revalidateError + ")";
    o.data.clear();
    o.status = 0;
    return;
  }
  // What the requester asked for is the local file: it completes as a read of one.
  o.error.clear();
  o.status = 0;
}

void NetDownloader::Core::Work() {
  std::vector<std::unique_ptr<Transfer>> active;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stop) break;
      for (auto& t : incoming) active.push_back(std::move(t));
      incoming.clear();
    }
    std::vector<Outcome> done;
    for (auto& t : active) {
      if (!t->easy) {
        if (t->revalidation) ReadCopy(*t);
        t->easy = MakeEasy(*t);
        if (!t->easy) {
          t->outcome.error = "the transfer cannot be set up";
          done.push_back(std::move(t->outcome));
          continue;
        }
        curl_multi_add_handle(multi, t->easy);
      }
    }
    active.erase(std::remove_if(active.begin(), active.end(), [](const auto& t) { return !t->easy; }), active.end());
    // Given up by their requesters: drop them.
    for (auto& t : active) {
      if (t->outcome.request->Cancelled()) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headers);
        done.push_back(std::move(t->outcome));  // published as given up
        t.reset();
      }
    }
    active.erase(std::remove(active.begin(), active.end(), nullptr), active.end());

    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      CURL* easy = msg->easy_handle;
      Transfer* t = nullptr;
      curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      const CURLcode code = msg->data.result;
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      t->outcome.status = status;
      if (code == CURLE_FILESIZE_EXCEEDED) {
        t->outcome.error =
            "body larger than " + std::to_string(t->maxBytes) + " bytes" +
            (t->announced >= 0 ? " (Content-Length: " + std::to_string(t->announced) + ")" : std::string());
        t->outcome.data.clear();
      } else if (t->tooBig) {
        t->outcome.error = "body larger than " + std::to_string(t->maxBytes) + " bytes";
      } else if (t->stalled) {
        char text[96];
        std::snprintf(text, sizeof text, "stalled: no data for %.1f seconds", t->stallAfter.count());
        t->outcome.error = text;
      } else if (t->slow) {
        char text[128];
        std::snprintf(text, sizeof text, "slower than %.0f bytes per second over %.1f seconds",
                      t->leastPerWindow / t->window.count(), t->window.count());
        t->outcome.error = text;
      } else if (code != CURLE_OK) {
        t->outcome.error = curl_easy_strerror(code);
        if (t->errors[0]) t->outcome.error += std::string(": ") + t->errors;
      } else if (status >= 300 && status < 400 && !(status == 304 && t->revalidation)) {
        // (A 304 answers the validator of a cached copy: Settle reads the copy.)
        char* location = nullptr;
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
        t->outcome.error = "redirect (HTTP " + std::to_string(status) + ") to " +
                           (location ? std::string(location) : std::string("nowhere")) + " refused";
        t->outcome.data.clear();
      }
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
      t->easy = nullptr;
      curl_slist_free_all(t->headers);
      t->headers = nullptr;
      Settle(*t);
      done.push_back(std::move(t->outcome));
      for (auto& a : active) {
        if (a.get() == t) a.reset();
      }
    }
    active.erase(std::remove(active.begin(), active.end(), nullptr), active.end());
    if (!done.empty()) {
      std::lock_guard<std::mutex> lock(mutex);
      for (auto& o : done) Finish(std::move(o));
      finishedChanged.notify_all();
    }
    // Wakes up on socket activity, on a new request (curl_multi_wakeup) or to look at cancels.
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (auto& t : active) {
    if (t->easy) {
      curl_multi_remove_handle(multi, t->easy);
      curl_easy_cleanup(t->easy);
    }
    curl_slist_free_all(t->headers);
  }
}

void NetDownloader::Core::Publish() {
  const uint64_t frame = engine.FrameCount();
  {
    // A local request completes in the frame after its start, as an unprepared one does: when
    // its preparation has not finished by then, the frame waits for it.
    auto missing = [&] {
      for (const auto& awaited : localAwaited) {
        // A named copy, not a structured binding: clang 14 cannot capture those in a lambda.
        const auto sequence = awaited.first;
        if (awaited.second >= frame) continue;
        const bool in =
            std::any_of(ready.begin(), ready.end(), [&](const Outcome& o) { return o.sequence == sequence; });
        if (!in) return true;
      }
      return false;
    };
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      for (auto& o : finished) ready.push_back(std::move(o));
      finished.clear();
      if (!missing()) break;
      finishedChanged.wait(lock);
    }
  }
  if (ready.empty()) return;
  std::vector<Outcome> later;
  // Move out first: publishing emits trace events, whose sinks may start new downloads.
  std::vector<Outcome> now = std::move(ready);
  ready.clear();
  // Requests that end in the same frame are published in the order they were made, whichever
  // transfer the worker finished first, so that a run on the simulated clock repeats exactly.
  std::stable_sort(now.begin(), now.end(), [](const Outcome& a, const Outcome& b) { return a.sequence < b.sequence; });
  for (auto& o : now) {
    if (o.startFrame >= frame) {
      later.push_back(std::move(o));
      continue;
    }
    --pending;
    if (o.local) {
      const uint64_t sequence = o.sequence;
      localAwaited.erase(
          std::remove_if(localAwaited.begin(), localAwaited.end(), [&](const auto& a) { return a.first == sequence; }),
          localAwaited.end());
    }
    if (o.request->Cancelled()) continue;
    if (o.revalidated) {
      std::vector<TraceField> fields = {TraceField("file", o.copyPath), TraceField(keys::kUrl, o.originUrl),
                                        TraceField::Number(keys::kStatus, o.revalidateStatus),
                                        TraceField::Number("bytes", static_cast<double>(o.revalidateBytes)),
                                        TraceField("result", o.revalidateResult)};
      if (!o.revalidateError.empty()) fields.emplace_back("error", o.revalidateError);
      engine.GetTrace().Emit(kinds::kCacheRevalidate, std::move(fields));
    }
    const bool failed = !o.Worked();
    const size_t bytes = o.prepared ? o.bodySize : o.data.size();
    const std::string url = o.request->Url();
    const long status = o.status;
    if (o.prepared) {
      o.request->CompletePrepared(o.bodySize, std::move(o.data), std::move(o.product), std::move(o.error), o.status);
    } else {
      o.request->Complete(std::move(o.data), std::move(o.error), o.status);
    }
    if (failed) {
      engine.GetTrace().Emit(kinds::kDownloadFailed,
                             {TraceField(keys::kUrl, url), TraceField::Number(keys::kStatus, status),
                              TraceField("error", o.request->FailureText())});
    } else {
      engine.GetTrace().Emit(kinds::kDownloadDone,
                             {TraceField(keys::kUrl, url), TraceField::Number(keys::kStatus, status),
                              TraceField::Number("bytes", static_cast<double>(bytes))});
    }
  }
  for (auto& o : later) ready.push_back(std::move(o));
}

NetDownloader::NetDownloader(Engine& engine, DownloadSettings settings)
    : core_(std::make_unique<Core>(engine, settings)) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  core_->multi = curl_multi_init();
  Core* core = core_.get();
  core_->worker = std::thread([core] { core->Work(); });
  core_->preparer = std::thread([core] { core->Prepare(); });
  publish_ = engine.AddFrameHook(FrameStage::Downloads, [core] { core->Publish(); });
}

NetDownloader::~NetDownloader() {
  publish_.Reset();
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->stop = true;
  }
  curl_multi_wakeup(core_->multi);
  core_->prepareChanged.notify_all();
  core_->worker.join();
  core_->preparer.join();
  core_->toPrepare.clear();
  core_->incoming.clear();
  curl_multi_cleanup(core_->multi);
}

const DownloadSettings& NetDownloader::Settings() const { return core_->settings; }

void NetDownloader::MirrorCache(CacheMirror mirror) {
  auto slash = [](std::string& s) {
    if (!s.empty() && s.back() != '/') s += '/';
  };
  slash(mirror.folder);
  slash(mirror.baseUrl);
  slash(mirror.validators);
  const bool http = StartsWith(mirror.baseUrl, "http://") || StartsWith(mirror.baseUrl, "https://");
  // Without all three there is nothing to mirror (and no validator is written anywhere else).
  if (!http || mirror.folder.empty() || mirror.validators.empty()) mirror = CacheMirror{};
  core_->mirror = std::move(mirror);
}

size_t NetDownloader::Pending() const { return core_->pending; }

// Answers false when the limit passes first. It publishes nothing: with 3 pending, 2 finished and
// 1 ready it returns true, and the requests complete in a later Publish.
bool NetDownloader::WaitForTransfers(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(core_->mutex);
  // `pending` and `ready` belong to the main thread, which is the one waiting here.
  return core_->finishedChanged.wait_for(
      lock, limit, [this] { return core_->finished.size() + core_->ready.size() >= core_->pending; });
}

DownloadPtr NetDownloader::Start(std::string url) { return core_->Start(std::move(url), nullptr); }

DownloadPtr NetDownloader::StartPrepared(std::string url, DownloadPrepare prepare) {
  return core_->Start(std::move(url), std::move(prepare));
}

DownloadPtr NetDownloader::Core::Start(std::string url, DownloadPrepare prepare) {
  auto request = std::make_shared<DownloadRequest>(url);
  engine.GetTrace().Emit(kinds::kDownloadStart, {TraceField(keys::kUrl, url)});
  ++pending;
  Outcome local;
  local.request = request;
  local.startFrame = engine.FrameCount();
  local.sequence = nextSequence++;
  local.prepare = std::move(prepare);
  std::string copy = StartsWith(url, "file://") ? url.substr(std::strlen("file://")) : std::string();
  if (StartsWith(copy, "localhost/")) copy = copy.substr(std::strlen("localhost"));
  const std::string copied = Below(copy, mirror.folder);
  const bool revalidate = !copied.empty() && files::FileExists(copy);
  if (revalidate || StartsWith(url, "http://") || StartsWith(url, "https://")) {
    auto t = std::make_unique<Transfer>();
    t->outcome = std::move(local);
    t->maxBytes = settings.maxBytes;
    t->url = url;
    if (revalidate) {
      t->url = mirror.baseUrl + copied;
      t->revalidation = std::make_unique<Revalidation>();
      t->revalidation->copy = copy;
      t->revalidation->validator = mirror.validators + copied;
      t->revalidation->accept = mirror.accept;
    } else if (const std::string below = Below(url, mirror.baseUrl); !below.empty()) {
      t->validatorFor = mirror.validators + below;
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      incoming.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
    return request;
  }
  const bool file = StartsWith(url, "file://"), entry = StartsWith(url, "jar:file://");
  if ((file || entry) && local.prepare) {
    // Read and prepared by the preparation worker; published in the next frame all the same.
    local.local = true;
    localAwaited.emplace_back(local.sequence, local.startFrame);
    std::lock_guard<std::mutex> lock(mutex);
    toPrepare.push_back(std::move(local));
    prepareChanged.notify_one();
    return request;
  }
  if (file) {
    std::string path = url.substr(std::strlen("file://"));
    if (StartsWith(path, "localhost/")) path = path.substr(std::strlen("localhost"));
    ReadFile(path, settings.maxBytes, local);
  } else if (entry) {
    ReadPackageEntry(url, settings.maxBytes, local);
  } else {
    local.error = "unsupported URL: " + url;
  }
  ready.push_back(std::move(local));
  return request;
}

}  // namespace engine
