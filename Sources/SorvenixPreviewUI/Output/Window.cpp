#include "SorvenixPreviewUI/Output/Window.hpp"

#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"
#include "SorvenixPreviewUI/Desktop/PortalSettings.hpp"
#include "SorvenixPreviewUI/Output/OpenLink.hpp"
#include "SorvenixPreviewUI/Output/ScrollWheel.hpp"
#include "SorvenixPreviewUI/Preview/Command.hpp"
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include "Platform/Bus/Power/PowerMonitor.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"

#include <GLES3/gl3.h>
#include <SDL.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <string_view>

namespace sorvenix::preview {

namespace {

// The stage of a window: one backdrop view, drawn as its pacing allows, and
// springs that ease tilting views toward the pointer.
class WindowStage final : public Stage {
 public:
  WindowStage(MotionSettings motion) : motion_(motion) {}
  ~WindowStage() override {
    if (frame_) cairo_surface_destroy(frame_);
  }

  cairo_surface_t* backdropFrame(const BackdropScene& scene, Size size, bool dark) override {
    if (!view_) {
      view_ = std::make_unique<BackdropView>(scene, true, BackdropView::monotonicSeconds,
                                             ShaderLibrary::compileInCurrentContext, motion_);
      view_->moveToWindow(window_);
    }
    view_->setScene(scene);
    if (size != size_) {
      size_ = size;
      view_->layout(size.width, size.height);
    }
    if (dark != dark_) {
      dark_ = dark;
      view_->appearanceChanged();
    }
    const bool due = !view_->pacing().paused || view_->needsDisplay() || !frame_;
    if (due && view_->draw(dark)) {
      if (frame_) cairo_surface_destroy(frame_);
      frame_ = surfaceOf(view_->readPixels(), view_->drawable().width, view_->drawable().height);
    }
    return frame_;
  }

  std::optional<Point> pointer() const override { return pointer_; }

  std::array<double, 2> tilt(const void* id, std::array<double, 2> target) override {
    // A spring of response 0.35 s and damping fraction 0.7.
    Spring& s = springs_[id];
    const double stiffness = std::pow(2 * M_PI / 0.35, 2);
    const double damping = 4 * M_PI * 0.7 / 0.35;
    const double dt = std::min(step_, 0.05);
    for (int k = 0; k < 2; ++k) {
      const double force = -stiffness * (s.at[k] - target[k]) - damping * s.velocity[k];
      s.velocity[k] += force * dt;
      s.at[k] += s.velocity[k] * dt;
      if (std::fabs(s.at[k] - target[k]) > 1e-3 || std::fabs(s.velocity[k]) > 1e-3) moving_ = true;
    }
    return s.at;
  }

  // Desktop settings: Reduce Motion and Low Power Mode pace the backdrop.
  void setMotion(const MotionSettings& motion) {
    if (motion.reduceMotion == motion_.reduceMotion && motion.lowPower == motion_.lowPower) return;
    motion_ = motion;
    if (view_) view_->motionSettingsChanged(motion);
  }

  // Window events.
  void setWindow(const WindowState& w) {
    window_ = w;
    if (view_) view_->moveToWindow(w);
  }
  void setPointer(std::optional<Point> p, Size size) {
    pointer_ = p;
    if (!view_) return;
    if (p) {
      view_->mouseMoved(p->x, size.height - p->y);
    } else {
      view_->mouseExited();
    }
  }

  // Frame bookkeeping.
  void beginFrame(double step) {
    step_ = step;
    moving_ = false;
  }
  bool springsMoving() const { return moving_; }
  bool animating() const { return view_ && !view_->pacing().paused; }
  bool backdropWantsFrame() const { return view_ && view_->needsDisplay(); }
  int framesPerSecond() const { return view_ ? view_->pacing().framesPerSecond : 30; }

 private:
  struct Spring {
    std::array<double, 2> at{0, 0};
    std::array<double, 2> velocity{0, 0};
  };

  MotionSettings motion_;
  WindowState window_{true, true, 1};
  std::unique_ptr<BackdropView> view_;
  cairo_surface_t* frame_ = nullptr;
  Size size_{-1, -1};
  bool dark_ = false;
  std::optional<Point> pointer_;
  std::map<const void*, Spring> springs_;
  double step_ = 0;
  bool moving_ = false;
};

// Draws an RGBA texture over the whole window.
class Blitter {
 public:
  bool make() {
    const char* vs =
        "#version 300 es\nout vec2 uv;\nvoid main(){int v=gl_VertexID;vec2 p=vec2(float((v<<1)&2),"
        "float(v&2));gl_Position=vec4(2.0*p-1.0,0.0,1.0);uv=vec2(p.x,1.0-p.y);}\n";
    const char* fs =
        "#version 300 es\nprecision mediump float;in vec2 uv;uniform sampler2D card;out vec4 colour;"
        "void main(){colour=texture(card,uv);}\n";
    program_ = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
      const GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    glGenTextures(1, &texture_);
    glGenVertexArrays(1, &vertexArray_);
    return ok == GL_TRUE;
  }

  void draw(const unsigned char* bgra, int width, int height, int stride) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
    // Cairo's ARGB32 is BGRA in memory; the swizzle puts it right.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, bgra);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUseProgram(program_);
    glBindVertexArray(vertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
  }

 private:
  GLuint program_ = 0, texture_ = 0, vertexArray_ = 0;
};

// The window, its context and SDL stay until the process exits: quitting
// SDL unloads the GL driver and leaves D-Bus state behind, whose blocks a
// leak checker would then count as leaked.
// Whether SDL's video driver opens windows that no one sees: without an X11
// or Wayland display SDL falls back to "offscreen" (or "dummy" when asked),
// where the window would animate unseen for ever.
bool showsNothing(const char* driver) {
  const std::string_view name = driver ? driver : "";
  return name.empty() || name == "offscreen" || name == "dummy";
}

struct SdlSession {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
};

// How the desktop wants the preview to look and move: the portal's
// appearance with the command's flags over it, and the machine's Low Power
// Mode. The portal's changes arrive
// on its watcher's thread and wake the window with an event of their own.
class Desktop {
 public:
  explicit Desktop(const Appearance& flags) : flags_(flags), portal_(readPortalAppearance()) {
    lowPower_ = platform::PowerMonitor::saveEnergy();
  }

  // Starts following the portal; changes wake the window's event loop.
  // Requires: SDL's events are set up.
  void follow() {
    wakeEvent_ = SDL_RegisterEvents(1);
    lastPowerCheck_ = SDL_GetTicks64();
    watcher_ = std::make_unique<PortalWatcher>([this](const PortalAppearance& now) {
      {
        std::lock_guard guard(lock_);
        changed_ = now;
      }
      if (wakeEvent_ != static_cast<Uint32>(-1)) {
        SDL_Event wake{};
        wake.type = wakeEvent_;
        SDL_PushEvent(&wake);
      }
    });
  }

  Uint32 wakeEvent() const { return wakeEvent_; }

  // Takes in a change the watcher reported; true when there was one. The
  // accent colour is read by the cards as they are built: `accentChanged`
  // says that they must be built anew.
  bool takeChange(bool& accentChanged) {
    std::lock_guard guard(lock_);
    if (!changed_) return false;
    accentChanged = changed_->accent != portal_.accent;
    portal_ = *changed_;
    changed_.reset();
    return true;
  }

  // Low Power Mode is read again at most every 30 seconds (it may cost a
  // call to a daemon on the system bus); true when it changed.
  bool checkPower(Uint64 now) {
    if (now - lastPowerCheck_ < 30'000) return false;
    lastPowerCheck_ = now;
    const bool lowPower = platform::PowerMonitor::saveEnergy();
    if (lowPower == lowPower_) return false;
    lowPower_ = lowPower;
    return true;
  }

  Appearance appearance() const { return withPortal(flags_, portal_); }
  MotionSettings motion() const { return {appearance().reduceMotion, lowPower_}; }

 private:
  Appearance flags_;
  PortalAppearance portal_;
  bool lowPower_ = false;
  Uint64 lastPowerCheck_ = 0;
  Uint32 wakeEvent_ = static_cast<Uint32>(-1);
  std::mutex lock_;
  std::optional<PortalAppearance> changed_;  // guarded by lock_
  std::unique_ptr<PortalWatcher> watcher_;
};

// Opens the link drawn under a click at (x, y) points, if any.
void openLinkAt(const std::vector<LinkArea>& links, double x, double y, double scale) {
  for (const LinkArea& link : links) {
    const Rect& a = link.area;
    if (x * scale >= a.x && x * scale <= a.x + a.width && y * scale >= a.y && y * scale <= a.y + a.height) {
      std::string error;
      if (!openLink(link.url, error)) std::fprintf(stderr, "sorvenix-quicklook: %s\n", error.c_str());
      return;
    }
  }
}

}  // namespace

void blockQuitSignals() {
  ::signal(SIGINT, SIG_DFL);
  platform::blockSignals({SIGINT, SIGTERM, SIGHUP});
}

int runShow(const PreviewContent& content, const StillOptions& options) {
  Desktop desktop(options.appearance);
  Environment env = environmentFor(desktop.appearance());
  const Size preferred = preferredSize(content, env);
  View root = previewView(content);

  SdlSession sdl;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sorvenix-quicklook: no window can be opened: %s\n", SDL_GetError());
    return kExitPageError;
  }
  // The quit signals are blocked in every thread (blockQuitSignals): this
  // one takes them and ends the loop as closing the window does. SDL's own
  // handlers would not run for a signal that was ignored at start.
  const platform::SignalWaiter quitSignals({SIGINT, SIGTERM, SIGHUP}, [](int) {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  if (const char* driver = SDL_GetCurrentVideoDriver(); showsNothing(driver)) {
    std::fprintf(stderr,
                 "sorvenix-quicklook: no window can be opened: the video driver \"%s\" shows nothing (no X11 or "
                 "Wayland display)\n",
                 driver ? driver : "");
    return kExitPageError;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  sdl.window =
      SDL_CreateWindow(content.title.empty() ? "Preview" : content.title.c_str(), SDL_WINDOWPOS_CENTERED,
                       SDL_WINDOWPOS_CENTERED, static_cast<int>(preferred.width), static_cast<int>(preferred.height),
                       SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!sdl.window || !(sdl.context = SDL_GL_CreateContext(sdl.window))) {
    std::fprintf(stderr, "sorvenix-quicklook: no OpenGL ES 3 window: %s\n", SDL_GetError());
    return kExitPageError;
  }
  SDL_GL_SetSwapInterval(0);
  Blitter blitter;
  if (!blitter.make()) {
    std::fprintf(stderr, "sorvenix-quicklook: the window cannot draw\n");
    return kExitPageError;
  }
  std::printf("%gx%g\n", preferred.width, preferred.height);
  std::fflush(stdout);

  WindowStage stage(desktop.motion());
  desktop.follow();
  DrawnAreas drawn;
  ScrollOffsets scrolled;
  Point mouse;
  bool dirty = true;
  Uint64 lastFrame = SDL_GetTicks64();
  for (bool running = true; running;) {
    int width = 0, height = 0, pixelsWide = 0, pixelsHigh = 0;
    SDL_GetWindowSize(sdl.window, &width, &height);
    SDL_GL_GetDrawableSize(sdl.window, &pixelsWide, &pixelsHigh);
    const Size size{static_cast<double>(std::max(1, width)), static_cast<double>(std::max(1, height))};
    const double scale = width > 0 ? static_cast<double>(pixelsWide) / width : 1;

    const bool continuous = stage.animating() || stage.springsMoving();
    const Uint64 interval = 1000 / static_cast<Uint64>(stage.framesPerSecond());
    const Uint64 sinceFrame = SDL_GetTicks64() - lastFrame;
    // Sleep until the next frame is due, or until something happens.
    const int waitMs = continuous ? static_cast<int>(sinceFrame >= interval ? 1 : interval - sinceFrame) : 250;
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, waitMs)) {
      do {
        switch (event.type) {
          case SDL_QUIT:
            running = false;
            break;
          case SDL_MOUSEMOTION:
            mouse = Point{static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)};
            stage.setPointer(mouse, size);
            dirty = true;
            break;
          case SDL_MOUSEWHEEL: {
            const double lines = event.wheel.preciseY * (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            dirty |= scrollUnder(drawn.scrolls, scrolled, mouse.x, mouse.y, scale, lines);
            break;
          }
          case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
              openLinkAt(drawn.links, event.button.x, event.button.y, scale);
            }
            break;
          case SDL_WINDOWEVENT:
            switch (event.window.event) {
              case SDL_WINDOWEVENT_HIDDEN:
              case SDL_WINDOWEVENT_MINIMIZED:
                stage.setWindow({true, false, scale});
                break;
              case SDL_WINDOWEVENT_SHOWN:
              case SDL_WINDOWEVENT_RESTORED:
              case SDL_WINDOWEVENT_EXPOSED:
                stage.setWindow({true, true, scale});
                break;
              case SDL_WINDOWEVENT_LEAVE:
                stage.setPointer(std::nullopt, size);
                break;
              default:
                break;
            }
            dirty = true;
            break;
          default:
            if (event.type == desktop.wakeEvent()) dirty = true;
            break;
        }
      } while (SDL_PollEvent(&event));
    }
    if (!running) break;
    if (bool accentChanged = false; desktop.takeChange(accentChanged)) {
      env = environmentFor(desktop.appearance());
      if (accentChanged) root = previewView(content);
      stage.setMotion(desktop.motion());
      dirty = true;
    }
    if (desktop.checkPower(SDL_GetTicks64())) stage.setMotion(desktop.motion());

    const Uint64 now = SDL_GetTicks64();
    const bool due = continuous && now - lastFrame >= interval;
    if (!dirty && !due && !stage.backdropWantsFrame()) continue;
    stage.beginFrame(static_cast<double>(now - lastFrame) / 1000.0);
    lastFrame = now;
    dirty = false;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    drawn = drawRoot(cr, root, size, scale, env, &stage, &scrolled);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    blitter.draw(cairo_image_surface_get_data(surface), pixelsWide, pixelsHigh,
                 cairo_image_surface_get_stride(surface));
    cairo_surface_destroy(surface);
    SDL_GL_SwapWindow(sdl.window);
  }
  return kExitOK;
}

}  // namespace sorvenix::preview
