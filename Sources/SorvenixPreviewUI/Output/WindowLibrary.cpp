// The windowing library (SDL2) of the show command, loaded when a window is
// first asked for. The program is not linked with it: render, which never
// opens a window, does not load it and everything it needs (the X and
// Wayland client libraries among them). The SDL functions the window uses
// are defined here and call the library's own, looked up on their first
// call; without the library SDL_Init fails and SDL_GetError says why. A
// function the window starts to use needs its line here (the link fails
// without it).
//
// Threads: the lookups are made once, under the local statics' guards; the
// library's own rules hold for the calls.
#include <SDL.h>
#include <dlfcn.h>

#include <string>

namespace {

struct WindowLibrary {
  void* handle = nullptr;
  std::string error;  // why it could not be loaded
};

const WindowLibrary& windowLibrary() {
  static const WindowLibrary library = [] {
    WindowLibrary loaded;
    loaded.handle = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!loaded.handle) {
      const char* error = ::dlerror();
      loaded.error = error ? error : "libSDL2-2.0.so.0 can't be loaded";
    }
    return loaded;
  }();
  return library;
}

// The library's function `name` of type F, or null.
template <class F>
F* real(const char* name) {
  void* const handle = windowLibrary().handle;
  return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

#define SORVENIX_REAL(name) static auto* const call = real<decltype(name)>(#name)

extern "C" {

int SDL_Init(Uint32 flags) {
  SORVENIX_REAL(SDL_Init);
  return call ? call(flags) : -1;
}

const char* SDL_GetCurrentVideoDriver(void) {
  SORVENIX_REAL(SDL_GetCurrentVideoDriver);
  return call ? call() : nullptr;
}

const char* SDL_GetError(void) {
  SORVENIX_REAL(SDL_GetError);
  return call ? call() : windowLibrary().error.c_str();
}

int SDL_GL_SetAttribute(SDL_GLattr attribute, int value) {
  SORVENIX_REAL(SDL_GL_SetAttribute);
  return call ? call(attribute, value) : -1;
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
  SORVENIX_REAL(SDL_CreateWindow);
  return call ? call(title, x, y, w, h, flags) : nullptr;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
  SORVENIX_REAL(SDL_GL_CreateContext);
  return call ? call(window) : nullptr;
}

int SDL_GL_SetSwapInterval(int interval) {
  SORVENIX_REAL(SDL_GL_SetSwapInterval);
  return call ? call(interval) : -1;
}

Uint64 SDL_GetTicks64(void) {
  SORVENIX_REAL(SDL_GetTicks64);
  return call ? call() : 0;
}

void SDL_GetWindowSize(SDL_Window* window, int* w, int* h) {
  SORVENIX_REAL(SDL_GetWindowSize);
  if (call) call(window, w, h);
}

void SDL_GL_GetDrawableSize(SDL_Window* window, int* w, int* h) {
  SORVENIX_REAL(SDL_GL_GetDrawableSize);
  if (call) call(window, w, h);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
  SORVENIX_REAL(SDL_WaitEventTimeout);
  return call ? call(event, timeout) : 0;
}

int SDL_PollEvent(SDL_Event* event) {
  SORVENIX_REAL(SDL_PollEvent);
  return call ? call(event) : 0;
}

int SDL_PushEvent(SDL_Event* event) {
  SORVENIX_REAL(SDL_PushEvent);
  return call ? call(event) : -1;
}

Uint32 SDL_RegisterEvents(int count) {
  SORVENIX_REAL(SDL_RegisterEvents);
  return call ? call(count) : static_cast<Uint32>(-1);
}

void SDL_GL_SwapWindow(SDL_Window* window) {
  SORVENIX_REAL(SDL_GL_SwapWindow);
  if (call) call(window);
}

}  // extern "C"
