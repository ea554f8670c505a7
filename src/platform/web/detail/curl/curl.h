// The part of libcurl's interface that the engine's downloader (net/NetDownloader.cpp) uses,
// carried out in the WebAssembly build by the JavaScript host's HTTP (NodeHttp.h), so that the
// downloader itself, its time-outs, limits, order of publishing and trace, is the same code on
// every platform. Only what NetDownloader calls exists: easy handles with the options it sets,
// a multi handle with perform, poll, wakeup and info_read, and the error texts. The web wing's
// detail/ folder is on the include path of the net wing in that build only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int64_t curl_off_t;
typedef struct GuideCurlEasy CURL;
typedef struct GuideCurlMulti CURLM;

#define CURL_ERROR_SIZE 256
#define CURL_GLOBAL_DEFAULT 3L

typedef enum {
  CURLE_OK = 0,
  CURLE_UNSUPPORTED_PROTOCOL = 1,
  CURLE_FAILED_INIT = 2,
  CURLE_URL_MALFORMAT = 3,
  CURLE_COULDNT_RESOLVE_HOST = 6,
  CURLE_COULDNT_CONNECT = 7,
  CURLE_PARTIAL_FILE = 18,
  CURLE_WRITE_ERROR = 23,
  CURLE_OPERATION_TIMEDOUT = 28,
  CURLE_ABORTED_BY_CALLBACK = 42,
  CURLE_FILESIZE_EXCEEDED = 63,
  CURLE_GOT_NOTHING = 52,
  CURLE_RECV_ERROR = 56
} CURLcode;

typedef enum { CURLM_OK = 0 } CURLMcode;

typedef enum {
  CURLOPT_URL,
  CURLOPT_PRIVATE,
  CURLOPT_WRITEFUNCTION,
  CURLOPT_WRITEDATA,
  CURLOPT_HEADERFUNCTION,
  CURLOPT_HEADERDATA,
  CURLOPT_MAXFILESIZE_LARGE,
  CURLOPT_ERRORBUFFER,
  CURLOPT_NOSIGNAL,
  CURLOPT_PROTOCOLS_STR,
  CURLOPT_FOLLOWLOCATION,
  CURLOPT_USERAGENT,
  CURLOPT_BUFFERSIZE,
  CURLOPT_CONNECTTIMEOUT_MS,
  CURLOPT_NOPROGRESS,
  CURLOPT_XFERINFOFUNCTION,
  CURLOPT_XFERINFODATA,
  CURLOPT_TIMEOUT_MS,
  CURLOPT_HTTPHEADER
} CURLoption;

typedef enum {
  CURLINFO_CONTENT_LENGTH_DOWNLOAD_T,
  CURLINFO_PRIVATE,
  CURLINFO_RESPONSE_CODE,
  CURLINFO_REDIRECT_URL
} CURLINFO;

typedef enum { CURLMSG_NONE, CURLMSG_DONE } CURLMSG;

struct CURLMsg {
  CURLMSG msg;
  CURL* easy_handle;
  union {
    void* whatever;
    CURLcode result;
  } data;
};
typedef struct CURLMsg CURLMsg;

struct curl_waitfd;

typedef size_t (*curl_write_callback)(char* ptr, size_t size, size_t count, void* user);
// Header lines as libcurl gives them: the status line, each header, the blank line, with CRLF.
typedef size_t (*curl_header_callback)(char* ptr, size_t size, size_t count, void* user);
typedef int (*curl_xferinfo_callback)(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                      curl_off_t ulnow);

struct curl_slist {
  char* data;
  struct curl_slist* next;
};

CURLcode curl_global_init(long flags);
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text);
void curl_slist_free_all(struct curl_slist* list);
CURL* curl_easy_init(void);
void curl_easy_cleanup(CURL* easy);
// The option and the item are taken as int: an enum before the variable arguments would
// undergo promotion, which va_start does not allow.
CURLcode curl_easy_setopt(CURL* easy, int option, ...);
CURLcode curl_easy_getinfo(CURL* easy, int info, ...);
const char* curl_easy_strerror(CURLcode code);

CURLM* curl_multi_init(void);
CURLMcode curl_multi_cleanup(CURLM* multi);
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode curl_multi_perform(CURLM* multi, int* running);
CURLMsg* curl_multi_info_read(CURLM* multi, int* left);
CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd* extra, unsigned count, int timeoutMs, int* ready);
CURLMcode curl_multi_wakeup(CURLM* multi);

}  // extern "C"
