// An OpenGL ES 3 context without a window, through EGL's surfaceless
// platform (Mesa; its software renderer serves machines without a GPU).
// Drawing goes to framebuffer objects.
//
// Threads: a context is current on the thread that made it; use it only
// there, or release it there and make it current on another thread (one
// thread at a time). One object per thread at most.
#pragma once

#include <memory>
#include <string>

namespace sorvenix::preview {

class HeadlessGL {
 public:
  // A context made current on the calling thread, or nullptr with the
  // reason in `error` when EGL, the surfaceless platform or ES 3 is missing.
  static std::unique_ptr<HeadlessGL> create(std::string& error);
  ~HeadlessGL();

  HeadlessGL(const HeadlessGL&) = delete;
  HeadlessGL& operator=(const HeadlessGL&) = delete;

  // GL_RENDERER, for reports.
  std::string renderer() const;

  // Leaves the context current on no thread.
  void release();
  // Makes the context current on the calling thread; false when EGL
  // refuses (for instance, while another thread has it).
  bool makeCurrent();

 private:
  HeadlessGL() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace sorvenix::preview
