#include "platform/net/Downloader.h"

#include "platform/scene/Engine.h"

namespace engine {

std::string DownloadRequest::FailureText() const {
  if (!error_.empty()) return error_;
  if (status_ >= 400) return "HTTP " + std::to_string(status_);
  return "";
}

void DownloadRequest::Complete(Bytes data, std::string error, long status) {
  data_ = std::move(data);
  error_ = std::move(error);
  status_ = status;
  done_ = true;
}

}  // namespace engine
