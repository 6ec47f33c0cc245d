// The process-wide cache of compiled backdrop shaders. The first view that
// asks starts the one compilation; views that ask while it runs wait for it;
// once it succeeds every later view gets the same library at once. A failed
// compilation is logged ("Sorvenix preview: shaders: " and the compiler's
// message, on standard error), every waiting view gets nothing (it keeps its
// placeholder colour), and the next view to ask compiles again.
//
// Threads: get() may be called from any thread; the state is guarded by one
// lock that is never held while compiling or calling back. Callbacks run on
// the thread that finished the compilation, in the order they were given,
// or, when the library is ready, at once on the calling thread. GL objects
// belong to the context that was current when they were compiled: a program
// keeps one context.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace sorvenix::preview {

// Compiled (not linked) shader objects: the vertex stage and one fragment
// stage per kind. Never deleted: they live as long as the process.
struct CompiledShaders {
  unsigned vertex = 0;
  std::array<unsigned, 3> fragments{};
  unsigned fragment(BackdropScene::Kind kind) const { return fragments[static_cast<int>(kind)]; }
};

class ShaderLibrary {
 public:
  using Library = std::shared_ptr<const CompiledShaders>;
  // Returns the library, or nullptr with the compiler's message in `error`.
  using Compiler = std::function<Library(std::string& error)>;
  using Callback = std::function<void(Library)>;

  // Calls `then` with the library, compiling it with `compile` when no
  // compilation has succeeded or is under way.
  static void get(const Compiler& compile, Callback then);

  // The compiler of the GL context current on the calling thread.
  static Library compileInCurrentContext(std::string& error);

  // Forgets the library (tests only; the shader objects are not freed).
  static void resetForTesting();
};

}  // namespace sorvenix::preview
