// The headless GL context in the WebAssembly build: none. Under node there is no GL at all; in
// a browser the renderer draws into the page's WebGL 2 canvas, whose context the page makes.
#include "platform/render/GlContext.h"

namespace engine {

Result<std::unique_ptr<HeadlessGlContext>> HeadlessGlContext::Create() {
  return Error{"no headless GL context in the WebAssembly build"};
}

HeadlessGlContext::~HeadlessGlContext() = default;

Status HeadlessGlContext::MakeCurrent() { return Error{"no headless GL context in the WebAssembly build"}; }

std::string HeadlessGlContext::Describe() const { return "none"; }

}  // namespace engine
