/*
 * Gives a request its result in one of two ways: Complete runs a waiting preparation itself, while
 * CompletePrepared takes over the product of one that has already run.
 */
#include "platform/net/Downloader.h"

#include "platform/scene/Engine.h"

namespace engine {

std::string DownloadRequest::FailureText() const {
  if (!error_.empty()) return error_;
  if (status_ >= 400) return "HTTP " + std::to_string(status_);
  return "";
}

std::any RunPrepare(const DownloadPrepare& prepare, Bytes& body) {
  try {
    return prepare(body);
  } catch (...) {
    // The requester does the work itself, and meets the failure there.
    return {};
  }
}

void DownloadRequest::Complete(Bytes data, std::string error, long status) {
  // Measured first, because the move and the preparation can both empty the body.
  bodySize_ = data.size();
  data_ = std::move(data);
  error_ = std::move(error);
  status_ = status;
  // Failed() reads error_ and status_, so both must be set before this test.
  if (prepare_ && !Failed()) prepared_ = RunPrepare(prepare_, data_);
  prepare_ = nullptr;
  done_ = true;
}

void DownloadRequest::CompletePrepared(size_t bodySize, Bytes data, std::any prepared, std::string error, long status) {
  bodySize_ = bodySize;
  data_ = std::move(data);
  prepared_ = std::move(prepared);
  error_ = std::move(error);
  status_ = status;
  prepare_ = nullptr;
  done_ = true;
}

DownloadPtr Downloader::StartPrepared(std::string url, DownloadPrepare prepare) {
  DownloadPtr request = Start(std::move(url));
  // Attaching the work after Start is early enough, since a request never completes inside the
  // call that starts it.
  if (request) request->SetPrepare(std::move(prepare));
  return request;
}

}  // namespace engine
