// The transfers of the engine's downloader in the WebAssembly build: the libcurl calls that
// net/NetDownloader.cpp makes (detail/curl/curl.h), carried out through the JavaScript host's
// HTTP (NodeHttp.h). Bodies go to the write callback and progress to the transfer-info
// callback on every perform, as libcurl does, so the downloader's own limits (the largest body,
// the stall time and the least speed) work unchanged; the connect time-out (until the host says
// the connection stands) and the total one are measured here. Errors take libcurl's codes and texts.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/NodeHttp.h"

using Clock = std::chrono::steady_clock;

// One transfer's options and its state. The options stay from one use to the next, while
// curl_multi_add_handle restarts the clock and clears the flags and the byte count. The data
// pointers and the error buffer belong to the caller and must outlive the transfer.
struct GuideCurlEasy {
  std::string url;
  void* privateData = nullptr;
  curl_write_callback write = nullptr;
  void* writeData = nullptr;
  curl_header_callback header = nullptr;
  void* headerData = nullptr;
  // Zero sets no limit, here and for both time-outs below.
  curl_off_t maxFileSize = 0;
  char* errors = nullptr;
  bool noProgress = true;
  curl_xferinfo_callback xferinfo = nullptr;
  void* xferinfoData = nullptr;
  long connectTimeoutMs = 0;
  long timeoutMs = 0;
  std::vector<std::string> requestHeaders;  // CURLOPT_HTTPHEADER's lines, copied

  // The transfer under way.
  std::unique_ptr<engine::web::HttpRequest> request;
  Clock::time_point started;
  bool connected = false;
  bool headers = false;
  long status = 0;
  // Stays -1 when the server announced no length; the size check, the progress callback and the
  // test for missing bytes each allow for that.
  int64_t length = -1;
  int64_t received = 0;
  std::string location;
  bool done = false;
};

// The handles are borrowed: neither removing them nor cleaning up the multi deletes them. Finished
// transfers wait in the message queue until curl_multi_info_read takes them.
struct GuideCurlMulti {
  std::vector<CURL*> handles;
  std::deque<CURLMsg> messages;
  // Holds the message last handed out, since info_read returns a pointer. The next read that finds
  // a message overwrites it.
  CURLMsg current{};
  uint64_t seen = 0;  // the host's news count when perform last looked
};

namespace {

void SetError(CURL* e, const std::string& text) {
  // Longer texts are cut to fit, so the caller's buffer must have CURL_ERROR_SIZE bytes.
  if (e->errors) std::snprintf(e->errors, CURL_ERROR_SIZE, "%s", text.c_str());
}

long Elapsed(const CURL* e) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - e->started).count());
}

// "http://host:port/path" -> host and port.
void HostAndPort(const std::string& url, std::string& host, int& port) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  port = url.rfind("https://", 0) == 0 ? 443 : 80;
  // A colon with a bracket after it lies inside an IPv6 address and does not start a port: "[::1]"
  // stays whole, while "[::1]:8080" gives port 8080.
  if (const size_t colon = host.rfind(':'); colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    host.resize(colon);
  }
}

// Every outcome, good or bad, ends here. The done flag makes later performs skip the handle, which
// matters because its request is now null, and so each transfer queues one message. Destroying the
// request also cancels it in the host if it was still going.
void Finish(CURLM* m, CURL* e, CURLcode code) {
  e->done = true;
  e->request.reset();
  CURLMsg msg{};
  msg.msg = CURLMSG_DONE;
  msg.easy_handle = e;
  msg.data.result = code;
  m->messages.push_back(msg);
}

// The host's error code as libcurl would report the failure.
CURLcode Failure(CURL* e, const std::string& code) {
  std::string host;
  int port = 0;
  HostAndPort(e->url, host, port);
  if (code == "ECONNREFUSED" || code == "EHOSTUNREACH" || code == "ENETUNREACH") {
    SetError(e, "Failed to connect to " + host + " port " + std::to_string(port) + " after " +
                    std::to_string(Elapsed(e)) + " ms: Couldn't connect to server");
    return CURLE_COULDNT_CONNECT;
  }
  if (code == "ENOTFOUND" || code == "EAI_AGAIN") {
    SetError(e, "Could not resolve host: " + host);
    return CURLE_COULDNT_RESOLVE_HOST;
  }
  if (code == "ERR_INVALID_URL" || code == "ERR_INVALID_PROTOCOL") {
    SetError(e, "URL using bad/illegal format or missing URL");
    return CURLE_URL_MALFORMAT;
  }
  // From here on the code's name matters less than how far the transfer got. No headers at all
  // counts as an empty reply, whatever broke the connection.
  if (!e->headers) {
    SetError(e, "Empty reply from server");
    return CURLE_GOT_NOTHING;
  }
  // With 1000 bytes announced and 600 received this reports 400 missing. It relies on perform
  // having counted the last body bytes before it asks for the failure.
  if (e->length >= 0 && e->received < e->length) {
    SetError(e, "end of response with " + std::to_string(e->length - e->received) + " bytes missing");
    return CURLE_PARTIAL_FILE;
  }
  SetError(e, "Recv failure: " + code);
  return CURLE_RECV_ERROR;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long) { return CURLE_OK; }

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  // The text is copied, so the caller's string may go away. An empty list starts with this item;
  // otherwise the item goes at the tail and the old head is returned, which keeps the headers in
  // the order they were added.
  auto* item = new curl_slist{strdup(text), nullptr};
  if (!list) return item;
  curl_slist* last = list;
  while (last->next) last = last->next;
  last->next = item;
  return list;
}

void curl_slist_free_all(struct curl_slist* list) {
  while (list) {
    curl_slist* next = list->next;
    // The text came from strdup and the node from new, so each is released by its own counterpart.
    free(list->data);
    delete list;
    list = next;
  }
}

CURL* curl_easy_init(void) { return new GuideCurlEasy; }

// Deleting the handle also cancels a request still under way. It must be removed from its multi
// first, which keeps a bare pointer to it.
void curl_easy_cleanup(CURL* easy) { delete easy; }

// Each va_arg type must match what the caller passes, as the compiler cannot check it: a plain int
// where a long is read is undefined. Options without a case are ignored and still answer CURLE_OK.
CURLcode curl_easy_setopt(CURL* e, int option, ...) {
  va_list args;
  va_start(args, option);
  switch (static_cast<CURLoption>(option)) {
    case CURLOPT_URL:
      e->url = va_arg(args, const char*);
      break;
    case CURLOPT_PRIVATE:
      e->privateData = va_arg(args, void*);
      break;
    case CURLOPT_WRITEFUNCTION:
      e->write = va_arg(args, curl_write_callback);
      break;
    case CURLOPT_WRITEDATA:
      e->writeData = va_arg(args, void*);
      break;
    case CURLOPT_HEADERFUNCTION:
      e->header = va_arg(args, curl_header_callback);
      break;
    case CURLOPT_HEADERDATA:
      e->headerData = va_arg(args, void*);
      break;
    case CURLOPT_MAXFILESIZE_LARGE:
      e->maxFileSize = va_arg(args, curl_off_t);
      break;
    case CURLOPT_ERRORBUFFER:
      e->errors = va_arg(args, char*);
      break;
    case CURLOPT_NOPROGRESS:
      e->noProgress = va_arg(args, long) != 0;
      break;
    case CURLOPT_XFERINFOFUNCTION:
      e->xferinfo = va_arg(args, curl_xferinfo_callback);
      break;
    case CURLOPT_XFERINFODATA:
      e->xferinfoData = va_arg(args, void*);
      break;
    case CURLOPT_CONNECTTIMEOUT_MS:
      e->connectTimeoutMs = va_arg(args, long);
      break;
    case CURLOPT_TIMEOUT_MS:
      e->timeoutMs = va_arg(args, long);
      break;
    // Redirects are never followed here (the downloader refuses them anyway); the host's HTTP
    // has no signals, no protocol list to narrow and its own buffers.
    case CURLOPT_NOSIGNAL:
    case CURLOPT_FOLLOWLOCATION:
    case CURLOPT_BUFFERSIZE:
      (void)va_arg(args, long);
      break;
    case CURLOPT_PROTOCOLS_STR:
    case CURLOPT_USERAGENT:
      (void)va_arg(args, const char*);
      break;
    case CURLOPT_HTTPHEADER:
      // A new list replaces the earlier one and a null list leaves none. The texts are copied, so
      // the transfer does not depend on the caller's list.
      e->requestHeaders.clear();
      for (const curl_slist* h = va_arg(args, curl_slist*); h; h = h->next) e->requestHeaders.emplace_back(h->data);
      break;
  }
  va_end(args);
  return CURLE_OK;
}

CURLcode curl_easy_getinfo(CURL* e, int info, ...) {
  va_list args;
  va_start(args, info);
  switch (static_cast<CURLINFO>(info)) {
    case CURLINFO_CONTENT_LENGTH_DOWNLOAD_T:
      *va_arg(args, curl_off_t*) = e->headers ? e->length : -1;
      break;
    case CURLINFO_PRIVATE:
      *va_arg(args, char**) = static_cast<char*>(e->privateData);
      break;
    case CURLINFO_RESPONSE_CODE:
      *va_arg(args, long*) = e->status;
      break;
    case CURLINFO_REDIRECT_URL: {
      // Made absolute against the request, as libcurl gives it.
      if (!e->location.empty() && e->location[0] == '/') {
        const size_t scheme = e->url.find("://");
        const size_t path = e->url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
        e->location = e->url.substr(0, path) + e->location;
      }
      *va_arg(args, char**) = e->location.empty() ? nullptr : e->location.data();
      break;
    }
  }
  va_end(args);
  return CURLE_OK;
}

const char* curl_easy_strerror(CURLcode code) {
  // The texts are literals, not to be freed. The handle's error buffer carries the more exact
  // message, with host, times or byte counts.
  switch (static_cast<int>(code)) {
    case CURLE_OK:
      return "No error";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unsupported protocol";
    case CURLE_FAILED_INIT:
      return "Failed initialization";
    case CURLE_URL_MALFORMAT:
      return "URL using bad/illegal format or missing URL";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "Couldn't resolve host name";
    case CURLE_COULDNT_CONNECT:
      return "Couldn't connect to server";
    case 18:
      return "Transferred a partial file";
    case CURLE_WRITE_ERROR:
      return "Failed writing received data to disk/application";
    case CURLE_OPERATION_TIMEDOUT:
      return "Timeout was reached";
    case CURLE_ABORTED_BY_CALLBACK:
      return "Operation was aborted by an application callback";
    case CURLE_GOT_NOTHING:
      return "Server returned nothing (no headers, no data)";
    case CURLE_RECV_ERROR:
      return "Failure when receiving data from the peer";
  }
  return "Unknown error";
}

CURLM* curl_multi_init(void) { return new GuideCurlMulti; }

CURLMcode curl_multi_cleanup(CURLM* m) {
  delete m;
  return CURLM_OK;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* e) {
  m->handles.push_back(e);
  e->started = Clock::now();
  e->connected = false;
  e->headers = false;
  e->done = false;
  e->received = 0;
  // An unsupported scheme is not refused through the return value: it becomes a finished transfer
  // with a message, so the caller learns of it in the same place as of other failures. The
  // comparison is case-sensitive.
  if (e->url.rfind("http://", 0) != 0 && e->url.rfind("https://", 0) != 0) {
    SetError(e, "Protocol not supported or disabled");
    Finish(m, e, CURLE_UNSUPPORTED_PROTOCOL);
  } else {
    e->request = std::make_unique<engine::web::HttpRequest>(e->url, e->requestHeaders);
  }
  return CURLM_OK;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* e) {
  e->request.reset();
  m->handles.erase(std::remove(m->handles.begin(), m->handles.end(), e), m->handles.end());
  // A message still queued would later hand out a pointer to a handle the caller may have deleted
  // by then.
  m->messages.erase(
      std::remove_if(m->messages.begin(), m->messages.end(), [e](const CURLMsg& msg) { return msg.easy_handle == e; }),
      m->messages.end());
  return CURLM_OK;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  // Read before the requests are looked at. News that comes during the loop then makes the count
  // differ from this value, and the next poll returns at once instead of sleeping over it.
  m->seen = engine::web::HttpGeneration();
  int active = 0;
  // Walks a copy, so a callback that adds a handle does not upset the loop; the new one is served
  // on the next perform.
  for (CURL* e : std::vector<CURL*>(m->handles)) {
    if (e->done) continue;
    engine::web::HttpProgress news = e->request->Take();
    // Headers prove a connection even if none was reported, which ends the connect time-out.
    e->connected = e->connected || news.connected || news.headers;
    // Take leaves the headers flag set on each later call, so the handle's own flag is what makes
    // this block run once per transfer.
    if (news.headers && !e->headers) {
      e->headers = true;
      e->status = news.status;
      e->length = news.length;
      e->location = news.location;
      // The header block as libcurl hands it over, with the headers the downloader reads.
      if (e->header) {
        std::vector<std::string> lines = {"HTTP/1.1 " + std::to_string(e->status) + "\r\n"};
        if (e->length >= 0) lines.push_back("Content-Length: " + std::to_string(e->length) + "\r\n");
        if (!e->location.empty()) lines.push_back("Location: " + e->location + "\r\n");
        if (!news.etag.empty()) lines.push_back("ETag: " + news.etag + "\r\n");
        if (!news.lastModified.empty()) lines.push_back("Last-Modified: " + news.lastModified + "\r\n");
        lines.push_back("\r\n");
        bool refused = false;
        // The |= does not short-circuit: the callback gets the remaining lines even after it
        // refused one, and the transfer fails afterwards.
        for (std::string& line : lines) refused |= e->header(line.data(), 1, line.size(), e->headerData) != line.size();
        if (refused) {
          SetError(e, "Failed writing header");
          Finish(m, e, CURLE_WRITE_ERROR);
          continue;
        }
      }
      // An unannounced length is -1 and passes. Such a body can only be stopped by the write or
      // progress callback.
      if (e->maxFileSize > 0 && e->length > e->maxFileSize) {
        SetError(e, "Maximum file size exceeded");
        Finish(m, e, CURLE_FILESIZE_EXCEEDED);
        continue;
      }
    }
    if (!news.body.empty()) {
      e->received += static_cast<int64_t>(news.body.size());
      // Without a write callback the bytes are counted and discarded. Taking fewer bytes than
      // offered is the callback's way of stopping the transfer.
      const size_t n = e->write ? e->write(reinterpret_cast<char*>(news.body.data()), 1, news.body.size(), e->writeData)
                                : news.body.size();
      if (n != news.body.size()) {
        SetError(e, "Failure writing output to destination");
        Finish(m, e, CURLE_WRITE_ERROR);
        continue;
      }
    }
    // Called even when nothing new came, since a caller that measures stalls needs to see the byte
    // count stand still. An unknown total is given as 0.
    if (!e->noProgress && e->xferinfo &&
        e->xferinfo(e->xferinfoData, e->length > 0 ? e->length : 0, e->received, 0, 0) != 0) {
      SetError(e, "Callback aborted");
      Finish(m, e, CURLE_ABORTED_BY_CALLBACK);
      continue;
    }
    // Looked at after the body, so the last bytes are delivered before the end is reported, and
    // before the time-outs, so a transfer that completed late still counts as complete.
    if (news.done) {
      Finish(m, e, news.error.empty() ? CURLE_OK : Failure(e, news.error));
      continue;
    }
    const long elapsed = Elapsed(e);
    // Measured from curl_multi_add_handle, so it includes name lookup and any wait for the host to
    // start the request.
    if (!e->connected && e->connectTimeoutMs > 0 && elapsed > e->connectTimeoutMs) {
      SetError(e, "Connection timed out after " + std::to_string(elapsed) + " milliseconds");
      Finish(m, e, CURLE_OPERATION_TIMEDOUT);
      continue;
    }
    if (e->timeoutMs > 0 && elapsed > e->timeoutMs) {
      SetError(e, "Operation timed out after " + std::to_string(elapsed) + " milliseconds with " +
                      std::to_string(e->received) + " bytes received");
      Finish(m, e, CURLE_OPERATION_TIMEDOUT);
      continue;
    }
    // Reached only by transfers still going; each finished one left the loop body through a
    // continue.
    ++active;
  }
  *running = active;
  return CURLM_OK;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  if (m->messages.empty()) {
    *left = 0;
    return nullptr;
  }
  // Copied before the pop, which destroys the queue's own element. The count left excludes the
  // message just returned.
  m->current = m->messages.front();
  m->messages.pop_front();
  *left = static_cast<int>(m->messages.size());
  return &m->current;
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd*, unsigned, int timeoutMs, int* ready) {
  if (ready) *ready = 0;
  // A finished transfer is waiting to be read, so sleeping would only delay it.
  if (!m->messages.empty()) return CURLM_OK;
  // The count is shared by all requests, so news of another multi's transfer can end this wait
  // too. That costs no more than a perform that finds nothing.
  engine::web::WaitForHttp(std::chrono::milliseconds(timeoutMs), m->seen);
  return CURLM_OK;
}

CURLMcode curl_multi_wakeup(CURLM*) {
  // Wakes every waiter, not only this multi's. A wake-up sent between perform and poll is kept,
  // because the count has then moved past the value perform stored.
  engine::web::WakeHttpWaiters();
  return CURLM_OK;
}

}  // extern "C"
