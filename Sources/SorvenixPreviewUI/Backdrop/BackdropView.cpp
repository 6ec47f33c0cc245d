/*
 * Keeps a backdrop's pipeline, off-screen target, size and pacing in step with its scene and
 * window, and draws a frame when asked. Construction or a change of kind asks the shared shader
 * library, whose callback links the pipeline at once or later; until then draw() returns false.
 * Window, layout and settings events only update stored state through fit() and applyPace(), which
 * may raise needsDisplay_. The GL texture takes its new size in the next draw(), so resizing needs
 * no GL work of its own.
 */
#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"

#include <GLES3/gl3.h>

#include <chrono>
#include <cstring>

namespace sorvenix::preview {

double BackdropView::monotonicSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

BackdropView::BackdropView(const BackdropScene& scene, bool hasGL, Clock clock, ShaderLibrary::Compiler compiler,
                           MotionSettings motion)
    : scene_(scene),
      hasGL_(hasGL),
      clock_(std::move(clock)),
      compiler_(std::move(compiler)),
      started_(clock_()),
      motion_(motion),
      self_(std::make_shared<BackdropView*>(this)) {
  // self_ must be set by now: when the library is ready, the callback runs inside build() and
  // locks it.
  build();
  applyPace();
}

BackdropView::~BackdropView() {
  *self_ = nullptr;
  // Without GL the names below are all 0, so the destructor makes no GL calls; otherwise the
  // view's context must be current here.
  dropPipeline();
  if (target_.framebuffer) glDeleteFramebuffers(1, &target_.framebuffer);
  if (target_.texture) glDeleteTextures(1, &target_.texture);
}

void BackdropView::setScene(const BackdropScene& scene) {
  if (scene == scene_) return;
  // Compared before scene_ is overwritten, or the old kind would be lost.
  const bool kindChanged = scene.kind != scene_.kind;
  scene_ = scene;
  if (kindChanged) {
    // The old program goes first, so that draw() cannot feed the new scene to the previous kind's
    // shader while the library is still compiling.
    dropPipeline();
    build();
  }
  fit();
  applyPace();
}

void BackdropView::build() {
  if (!hasGL_) return;
  const BackdropScene::Kind askedFor = scene_.kind;
  // The callback holds only a weak pointer, so a waiting request neither keeps the view alive nor
  // touches it after destruction.
  std::weak_ptr<BackdropView*> weak = self_;
  ShaderLibrary::get(compiler_, [weak, askedFor](ShaderLibrary::Library library) {
    if (!library) return;
    auto self = weak.lock();
    if (!self || !*self) return;
    BackdropView& view = **self;
    // A newer request for another kind is under way; it installs its own.
    if (view.scene_.kind != askedFor) return;
    view.install(*library);
  });
}

void BackdropView::install(const CompiledShaders& shaders) {
  // Two requests for one kind can be waiting, as after sky, silk, sky; the later install then
  // replaces the earlier pipeline instead of leaking it.
  dropPipeline();
  const GLuint program = glCreateProgram();
  glAttachShader(program, shaders.vertex);
  glAttachShader(program, shaders.fragment(scene_.kind));
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // A program without the Uniforms block is treated like a failed link: no pipeline is stored and
  // draw() keeps returning false.
  const GLuint block = linked == GL_TRUE ? glGetUniformBlockIndex(program, "Uniforms") : GL_INVALID_INDEX;
  if (block == GL_INVALID_INDEX) {
    glDeleteProgram(program);
  } else {
    // Binding point 0 must match the glBindBufferBase call in draw().
    glUniformBlockBinding(program, block, 0);
    pipeline_.program = program;
    glGenBuffers(1, &pipeline_.uniformBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, pipeline_.uniformBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(Uniforms), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // This array holds no attributes, since the vertex shader works from gl_VertexID alone.
    glGenVertexArrays(1, &pipeline_.vertexArray);
  }
  needsDisplay_ = true;
}

void BackdropView::dropPipeline() {
  // Deleting a program detaches its shader objects but does not delete them, so other views can go
  // on linking the shared ones.
  if (pipeline_.program) glDeleteProgram(pipeline_.program);
  if (pipeline_.uniformBuffer) glDeleteBuffers(1, &pipeline_.uniformBuffer);
  if (pipeline_.vertexArray) glDeleteVertexArrays(1, &pipeline_.vertexArray);
  pipeline_ = {};
}

void BackdropView::fit() {
  const double scale = drawableScale(scene_.kind, window_.present, window_.backingScale);
  const PixelSize size = drawableSize(widthPoints_, heightPoints_, scale);
  if (size != drawable_) drawable_ = size;
  // A stopped timer asks for no frame, so a redraw is requested here even if the size stayed the
  // same. Callers that also pace run fit() first, so this tests the earlier pacing.
  if (pacing_.paused) needsDisplay_ = true;
}

void BackdropView::applyPace() {
  const bool hidden = !window_.present || !window_.visible;
  pacing_ = pace(scene_.kind, hidden, motion_.reduceMotion, motion_.lowPower);
  if (pacing_.onDemand) needsDisplay_ = true;
}

void BackdropView::layout(double widthPoints, double heightPoints) {
  widthPoints_ = widthPoints;
  heightPoints_ = heightPoints;
  fit();
}

void BackdropView::moveToWindow(const WindowState& window) {
  window_ = window;
  fit();
  applyPace();
}

void BackdropView::occlusionChanged(bool visible) {
  window_.visible = visible;
  applyPace();
}

void BackdropView::backingScaleChanged(double backingScale) {
  window_.backingScale = backingScale;
  fit();
}

void BackdropView::motionSettingsChanged(const MotionSettings& motion) {
  motion_ = motion;
  applyPace();
}

void BackdropView::mouseMoved(double x, double y) {
  if (scene_.kind == BackdropScene::Kind::paper) return;
  pointerTarget(x, y, widthPoints_, heightPoints_, pointerTarget_);
}

void BackdropView::mouseExited() {
  if (scene_.kind == BackdropScene::Kind::paper) return;
  pointerTarget_ = {0, 0};
}

void BackdropView::placePointer(std::array<float, 2> at) {
  pointer_ = at;
  // With the target equal to the pointer, the easing step in draw() has no distance left to cover.
  pointerTarget_ = at;
}

void BackdropView::ensureTarget() {
  // The names are generated once; only the texture storage is made anew when the size differs.
  if (target_.framebuffer && target_.size == drawable_) return;
  if (!target_.framebuffer) {
    glGenFramebuffers(1, &target_.framebuffer);
    glGenTextures(1, &target_.texture);
  }
  glBindTexture(GL_TEXTURE_2D, target_.texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, drawable_.width, drawable_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_.texture, 0);
  target_.size = drawable_;
}

bool BackdropView::draw(bool dark) {
  // The drawable starts at 1 by 1, so this also holds back drawing before the first layout.
  if (!pipeline_.program || !hasGL_ || drawable_.width <= 1) return false;
  ensureTarget();
  glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

  // Easing advances once per drawn frame, not by time: from 0 towards 1 it gives 0.08, then
  // 0.1536. The early returns above leave it untouched.
  pointer_ = stepPointer(pointer_, pointerTarget_);
  Uniforms u{};
  u.size[0] = static_cast<float>(drawable_.width);
  u.size[1] = static_cast<float>(drawable_.height);
  // Subtracting in double before narrowing keeps fractions of a second that a large clock reading
  // would lose as a float.
  u.time = static_cast<float>(clock_() - started_);
  u.dark = dark ? 1.0f : 0.0f;
  std::memcpy(u.a, scene_.a.data(), sizeof u.a);
  if (scene_.kind == BackdropScene::Kind::paper) {
    // The scene's own a[0] is overridden only in this copy, so scene_ still compares equal in
    // setScene().
    u.a[0] = static_cast<float>(window_.present ? window_.backingScale : 2.0);
  }
  std::memcpy(u.b, scene_.b.data(), sizeof u.b);
  u.tint[0] = scene_.tint[0];
  u.tint[1] = scene_.tint[1];
  u.tint[2] = scene_.tint[2];
  u.tint[3] = 1;
  u.pointer[0] = pointer_[0];
  u.pointer[1] = pointer_[1];
  uniforms_ = u;

  glViewport(0, 0, drawable_.width, drawable_.height);
  glDisable(GL_BLEND);
  glUseProgram(pipeline_.program);
  glBindBuffer(GL_UNIFORM_BUFFER, pipeline_.uniformBuffer);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(Uniforms), &u);
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, pipeline_.uniformBuffer);
  glBindVertexArray(pipeline_.vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glBindVertexArray(0);
  // Cleared only after a real draw, so a call that returned false leaves the request standing.
  needsDisplay_ = false;
  return true;
}

std::vector<std::uint8_t> BackdropView::readPixels() const {
  if (!target_.framebuffer) return {};
  // Uses the size the texture was allocated with, because drawable_ may have changed since the
  // last frame.
  const int w = target_.size.width, h = target_.size.height;
  std::vector<std::uint8_t> bottomUp(static_cast<std::size_t>(w) * h * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, target_.framebuffer);
  // The copy below assumes tightly packed rows; an alignment of 8 would stretch a 3-pixel row from
  // 12 to 16 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  std::vector<std::uint8_t> topDown(bottomUp.size());
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  // GL returns the bottom row first, so with h = 3 output row 0 comes from input row 2.
  for (int y = 0; y < h; ++y) {
    std::memcpy(topDown.data() + static_cast<std::size_t>(y) * row,
                bottomUp.data() + static_cast<std::size_t>(h - 1 - y) * row, row);
  }
  return topDown;
}

}  // namespace sorvenix::preview
