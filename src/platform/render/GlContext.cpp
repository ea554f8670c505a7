/*
 * Creates an OpenGL ES 3 context through EGL without needing a window. Create finds a display that
 * initialises, picks a configuration, makes the context and, where the driver demands a surface, a
 * tiny pbuffer, and finally makes it current. The handles are stored in the object as they are
 * obtained, so an early error return releases them through the destructor. Failed display attempts
 * are gathered in one string that becomes part of the error message.
 */
#include "platform/render/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace engine {

namespace {

// eglGetError also resets the stored error, so this has to be called right after the failing call,
// and once.
std::string EglError(const char* what) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
  return buf;
}

// Matches whole names in a space-separated list. A plain strstr would find
// "EGL_EXT_platform_device" inside a longer name that begins with it, so both neighbours of a
// match must be a space or an end of the list.
bool HasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = std::strstr(list, name); p; p = std::strstr(p + 1, name)) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

// The displays worth trying, best first: Mesa's surfaceless platform needs no device node and
// no display server; the device platform is the route on machines with a render node.
EGLDisplay OpenDisplay(std::string& tried) {
  // Asked without a display, EGL lists its client extensions, or answers null if it has none to
  // report; HasExtension takes null as an empty list.
  const char* clientExts = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay && HasExtension(clientExts, "EGL_MESA_platform_surfaceless")) {
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    tried += "surfaceless: " + EglError("eglInitialize") + "; ";
  }
  auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (getPlatformDisplay && queryDevices && HasExtension(clientExts, "EGL_EXT_platform_device")) {
    EGLDeviceEXT devices[8];
    EGLint count = 0;
    if (queryDevices(8, devices, &count)) {
      // Takes the first of up to eight devices whose display initialises; the others are not
      // looked at.
      for (EGLint i = 0; i < count; ++i) {
        EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
      }
    }
    tried += "device: no usable device; ";
  }
  // The default display is tried only when the environment names a display or a platform.
  if (std::getenv("DISPLAY") || std::getenv("EGL_PLATFORM")) {
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    tried += "default: " + EglError("eglInitialize") + "; ";
  }
  return EGL_NO_DISPLAY;
}

}  // namespace

Result<std::unique_ptr<HeadlessGlContext>> HeadlessGlContext::Create() {
  std::string tried;
  EGLDisplay display = OpenDisplay(tried);
  if (display == EGL_NO_DISPLAY) {
    return Error{"no EGL device for rendering (" +
                 (tried.empty() ? std::string("no EGL platform is offered; ") : tried) +
                 "install libegl-mesa0 and libgl1-mesa-dri)"};
  }
  std::unique_ptr<HeadlessGlContext> ctx(new HeadlessGlContext());
  ctx->display_ = display;
  // EGL keeps the bound API per thread, and eglCreateContext makes a context of that API, so this
  // must come first.
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return Error{EglError("eglBindAPI(GLES)")};
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_ES3_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // The call can succeed with no match, so the count is checked as well.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0) {
    return Error{"no EGL configuration for GL ES 3 (" + EglError("eglChooseConfig") + ")"};
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) return Error{EglError("eglCreateContext(GL ES 3.0)")};
  ctx->context_ = context;
  // Drawing goes to framebuffer objects; a small pbuffer keeps drivers that lack surfaceless
  // contexts content.
  const char* displayExts = eglQueryString(display, EGL_EXTENSIONS);
  // With the extension present surface_ stays null, and MakeCurrent binds the context with no
  // surface at all.
  if (!HasExtension(displayExts, "EGL_KHR_surfaceless_context")) {
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, pbufferAttribs);
    if (surface == EGL_NO_SURFACE) return Error{EglError("eglCreatePbufferSurface")};
    ctx->surface_ = surface;
  }
  if (auto st = ctx->MakeCurrent(); !st) return Error{st.error()};
  return ctx;
}

HeadlessGlContext::~HeadlessGlContext() {
  if (!display_) return;
  // Released first, because EGL puts off destroying a context or surface while it is current. The
  // destructor also runs for a half-made object, hence the null checks below.
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display_, surface_);
  if (context_) eglDestroyContext(display_, context_);
  // The display is shared by every context of the process: it is left initialised.
}

Status HeadlessGlContext::MakeCurrent() {
  EGLSurface s = surface_ ? static_cast<EGLSurface>(surface_) : EGL_NO_SURFACE;
  if (!eglMakeCurrent(display_, s, s, static_cast<EGLContext>(context_))) return Error{EglError("eglMakeCurrent")};
  return Status::Ok();
}

// glGetString answers for the context current on the calling thread and gives null when there is
// none, which shows as "?".
std::string HeadlessGlContext::Describe() const {
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return std::string(renderer ? renderer : "?") + ", " + (version ? version : "?");
}

}  // namespace engine
