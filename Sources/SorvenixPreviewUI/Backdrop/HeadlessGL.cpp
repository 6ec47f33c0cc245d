/*
 * Opens an OpenGL ES 3 context that needs no window or surface, and ties the context's life to one
 * object. create() tests for the EGL extensions before making the calls that rely on them, and a
 * failure leaves its reason in error and returns null. The object records the display and then the
 * context as each is obtained, so an early return lets the destructor clean up what exists so far.
 */
#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>

namespace sorvenix::preview {

namespace {

// Matches whole words in a space-separated list, since strstr alone would accept a name that is
// only the start of a longer one. A null list, as from a failed query, counts as lacking the
// extension.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t n = std::strlen(name);
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    // The first test guards the second: at[-1] is not read at the start of the list.
    const bool startOk = at == list || at[-1] == ' ';
    const bool endOk = at[n] == '\0' || at[n] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<HeadlessGL> HeadlessGL::create(std::string& error) {
  const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
    error = "EGL has no surfaceless platform";
    return nullptr;
  }
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "EGL cannot open platform displays";
    return nullptr;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error = "EGL display could not be initialised";
    return nullptr;
  }
  std::unique_ptr<HeadlessGL> gl(new HeadlessGL());
  gl->display_ = display;
  const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
  // eglBindAPI must succeed before eglCreateContext, which makes a context for the API bound on
  // this thread.
  if (!hasExtension(displayExtensions, "EGL_KHR_surfaceless_context") ||
      !hasExtension(displayExtensions, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_ES_API)) {
    error = "EGL cannot make a context without a surface";
    return nullptr;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) {
    error = "EGL could not make an OpenGL ES 3 context";
    return nullptr;
  }
  gl->context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error = "EGL could not make the context current";
    return nullptr;
  }
  return gl;
}

HeadlessGL::~HeadlessGL() {
  if (!display_) return;
  if (context_) {
    // EGL puts off destroying a context that is still current, so it is released first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // The display stays initialised: terminating it unloads Mesa's driver,
  // whose few blocks still in use would then read as leaks. The process
  // keeps one display for its life anyway.
}

void HeadlessGL::release() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

bool HeadlessGL::makeCurrent() {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)) == EGL_TRUE;
}

std::string HeadlessGL::renderer() const {
  // glGetString gives null when no context is current, which becomes an empty string.
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name ? name : "";
}

}  // namespace sorvenix::preview
