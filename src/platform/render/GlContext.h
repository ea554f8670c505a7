// A GL ES 3 context for the renderer to draw with, kept apart from the drawing itself.
//
// The headless context is made through EGL on Mesa's surfaceless platform (with the device
// platform and the default display as fallbacks) and renders into framebuffer objects; a
// window backend makes its own context (a GtkGLArea's) and hands the same SceneRenderer its
// framebuffer. Not a renderer, not a window. Made by whoever renders (the run recorder, a
// test, a benchmark) through Create, which answers an error when no EGL device is there;
// destroyed by its owner, after every GL object made in it.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Result.h"

namespace engine {

class GlContext {
 public:
  virtual ~GlContext() = default;
  // Makes the context current on the calling thread.
  virtual Status MakeCurrent() = 0;
  // "llvmpipe (LLVM 15.0.6), OpenGL ES 3.2 Mesa 22.3.6".
  virtual std::string Describe() const = 0;
};

class HeadlessGlContext : public GlContext {
 public:
  // A context with no display; current on the calling thread when it returns.
  static Result<std::unique_ptr<HeadlessGlContext>> Create();
  ~HeadlessGlContext() override;
  HeadlessGlContext(const HeadlessGlContext&) = delete;
  HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

  Status MakeCurrent() override;
  std::string Describe() const override;

 private:
  HeadlessGlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
};

}  // namespace engine
