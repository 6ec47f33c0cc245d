// The animated background behind a card: draws its BackdropScene with the
// backdrop shaders into a frame of its own (a GL framebuffer object whose
// colour texture the window stretches over the view, or that a still render
// reads back), paces itself by window visibility, Reduce Motion and Low
// Power Mode, and follows the pointer for a little parallax.
//
// Until the shaders are compiled and its pipeline is linked, or for good
// when there is no GL context or the shaders fail, the view draws nothing
// and its owner shows BackdropScene::placeholder() instead.
//
// Threads: one thread, the one whose GL context was current at creation;
// the view uses that context in every call.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropPacing.hpp"
#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Backdrop/ShaderLibrary.hpp"
#include "SorvenixPreviewUI/Backdrop/Uniforms.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sorvenix::preview {

// What the window system says about the view's window.
struct WindowState {
  bool present = false;     // the view is in a window
  bool visible = false;     // that window is shown and not covered
  double backingScale = 1;  // pixels per point of its display
};

// The system settings that slow or stop the animation.
struct MotionSettings {
  bool reduceMotion = false;
  bool lowPower = false;
};

class BackdropView {
 public:
  // Seconds on a monotonic clock.
  using Clock = std::function<double()>;
  static double monotonicSeconds();

  // hasGL: a GL ES 3 context is current (else the view never draws).
  // compiler: how the shared shader library is compiled when no view has.
  BackdropView(const BackdropScene& scene, bool hasGL, Clock clock = monotonicSeconds,
               ShaderLibrary::Compiler compiler = ShaderLibrary::compileInCurrentContext, MotionSettings motion = {});
  ~BackdropView();
  BackdropView(const BackdropView&) = delete;
  BackdropView& operator=(const BackdropView&) = delete;

  // An equal scene changes nothing. Another kind drops the pipeline and
  // builds anew; every change then refits the drawable and paces again.
  void setScene(const BackdropScene& scene);
  const BackdropScene& scene() const { return scene_; }

  // The view's bounds in points changed (layout).
  void layout(double widthPoints, double heightPoints);
  void moveToWindow(const WindowState& window);
  void occlusionChanged(bool visible);
  void backingScaleChanged(double backingScale);
  void motionSettingsChanged(const MotionSettings& motion);
  // Light or dark switched: the next frame must show it even on demand.
  void appearanceChanged() { needsDisplay_ = true; }

  // Pointer at (x, y) in view points, y up. Paper does not track the pointer.
  void mouseMoved(double x, double y);
  void mouseExited();
  // Puts pointer and target at once (still pictures of a pointer position).
  void placePointer(std::array<float, 2> at);

  // Draws one frame into the view's framebuffer. Returns false, drawing
  // nothing, without a pipeline or GL, or when the drawable is not wider
  // than 1 pixel. dark: the effective appearance is dark.
  bool draw(bool dark);

  Pacing pacing() const { return pacing_; }
  PixelSize drawable() const { return drawable_; }
  bool needsDisplay() const { return needsDisplay_; }
  bool hasPipeline() const { return pipeline_.program != 0; }
  std::array<float, 2> pointer() const { return pointer_; }
  const Uniforms& lastUniforms() const { return uniforms_; }

  // The framebuffer object and colour texture holding the last frame.
  unsigned framebuffer() const { return target_.framebuffer; }
  unsigned texture() const { return target_.texture; }
  // The last frame as RGBA bytes, rows top first (empty before a frame).
  std::vector<std::uint8_t> readPixels() const;

 private:
  struct Pipeline {
    unsigned program = 0;
    unsigned uniformBuffer = 0;
    unsigned vertexArray = 0;
  };
  struct Target {
    unsigned framebuffer = 0;
    unsigned texture = 0;
    PixelSize size{0, 0};
  };

  void build();
  void install(const CompiledShaders& shaders);
  void dropPipeline();
  void fit();
  void applyPace();
  void ensureTarget();

  BackdropScene scene_;
  Pipeline pipeline_;
  const bool hasGL_;
  Clock clock_;
  ShaderLibrary::Compiler compiler_;
  const double started_;
  std::array<float, 2> pointer_{0, 0};
  std::array<float, 2> pointerTarget_{0, 0};

  WindowState window_;
  MotionSettings motion_;
  double widthPoints_ = 0, heightPoints_ = 0;
  PixelSize drawable_{1, 1};
  Pacing pacing_;
  bool needsDisplay_ = true;
  Target target_;
  Uniforms uniforms_{};
  // Lets a pending shader callback see whether the view still exists.
  std::shared_ptr<BackdropView*> self_;
};

}  // namespace sorvenix::preview
