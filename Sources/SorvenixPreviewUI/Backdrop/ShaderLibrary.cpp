/*
 * Compiles the backdrop shaders once for the process and hands the result to the callbacks waiting
 * for it. get() answers from the cache when it can; otherwise it queues the callback, and the
 * caller that finds no compilation started runs one on its own thread and then empties the queue.
 * A failure clears started, so a later request tries again.
 */
#include "SorvenixPreviewUI/Backdrop/ShaderLibrary.hpp"

#include "SorvenixPreviewUI/Backdrop/ShaderSource.hpp"

#include <GLES3/gl3.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace sorvenix::preview {

namespace {

struct State {
  std::mutex lock;
  // Guarded by lock:
  ShaderLibrary::Library library;
  std::vector<ShaderLibrary::Callback> waiting;
  // True while a compilation runs and after one succeeds.
  bool started = false;
};

State& state() {
  static State* shared = new State();  // outlives every view, also at exit
  return *shared;
}

unsigned compileStage(GLenum stage, const std::string& source, const char* name, std::string& error) {
  const GLuint shader = glCreateShader(stage);
  if (!shader) {
    error = "no shader object for " + std::string(name);
    return 0;
  }
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length counts the terminating null, which is trimmed below along with trailing
  // newlines.
  std::string log(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) glGetShaderInfoLog(shader, length, nullptr, log.data());
  while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
  error = std::string(name) + ": " + log;
  glDeleteShader(shader);
  return 0;
}

}  // namespace

void ShaderLibrary::get(const Compiler& compile, Callback then) {
  State& s = state();
  std::unique_lock<std::mutex> guard(s.lock);
  if (s.library) {
    Library ready = s.library;
    guard.unlock();
    then(std::move(ready));
    return;
  }
  // Queued under the same lock that reads started, so a compilation about to finish cannot miss
  // this callback.
  s.waiting.push_back(std::move(then));
  const bool wasStarted = s.started;
  s.started = true;
  guard.unlock();
  if (wasStarted) return;

  std::string error;
  Library result = compile(error);
  if (!result) std::fprintf(stderr, "Sorvenix preview: shaders: %s\n", error.c_str());

  guard.lock();
  s.library = result;
  std::vector<Callback> taken;
  // The queue is emptied under the lock but called after it is released, because a callback may
  // call get() again and std::mutex is not recursive.
  taken.swap(s.waiting);
  if (!result) s.started = false;
  guard.unlock();
  for (auto& callback : taken) callback(result);
}

ShaderLibrary::Library ShaderLibrary::compileInCurrentContext(std::string& error) {
  auto shaders = std::make_shared<CompiledShaders>();
  // Frees the stages compiled so far: if silk fails, the vertex and sky stages are deleted.
  auto failed = [&shaders] {
    // Shader objects of 0 are ignored by glDeleteShader.
    glDeleteShader(shaders->vertex);
    for (unsigned stage : shaders->fragments) glDeleteShader(stage);
    return nullptr;
  };
  shaders->vertex = compileStage(GL_VERTEX_SHADER, shaders::vertexSource(), "backdrop_vertex", error);
  if (!shaders->vertex) return failed();
  for (auto kind : {BackdropScene::Kind::sky, BackdropScene::Kind::silk, BackdropScene::Kind::paper}) {
    const std::string name = std::string(rawValue(kind)) + "_fragment";
    const unsigned stage = compileStage(GL_FRAGMENT_SHADER, shaders::fragmentSource(kind), name.c_str(), error);
    if (!stage) return failed();
    // The enum value is the index, as CompiledShaders::fragment() expects.
    shaders->fragments[static_cast<int>(kind)] = stage;
  }
  return shaders;
}

void ShaderLibrary::resetForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.library.reset();
  s.waiting.clear();
  s.started = false;
}

}  // namespace sorvenix::preview
