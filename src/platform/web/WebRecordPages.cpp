// The recorder's page sources in the WebAssembly build: no browser to drive and no JPEG decoder
// under node; both say so, as they do natively when a browser or a file is missing. Nothing is
// recorded in this build anyway (WebRunRecorder.cpp).
#include "platform/record/BrowserPages.h"
#include "platform/record/JpegFile.h"

namespace engine {

Result<std::shared_ptr<BrowserPages>> BrowserPages::Start(BrowserPagesOptions) {
  return Error{"no browser is driven from the WebAssembly build"};
}

Result<std::shared_ptr<FrameImage>> ReadJpeg(const std::string& path) {
  return Error{path + ": no JPEG decoder in the WebAssembly build"};
}

}  // namespace engine
