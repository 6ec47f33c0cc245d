// The kit's asynchronous tasks: every request a plug-in serves runs as one,
// and plug-in code may start more of its own.
//
// A task is a function run on the kit's task pool, an elastic pool with no
// practical cap on its threads: tasks may block (on the host, on each other,
// in a cancellable sleep) and a waiting task never keeps another from
// starting. A task carries
//   - its cancellation: cancel() marks it; the task sees the mark only where
//     it looks (checkCancellation(), isCancelled(), sleep()), and ends it by
//     throwing CancellationError;
//   - its task-local values (TaskLocals): bound for the task's whole run and
//     visible to everything it calls; startTask() hands them on to the new
//     task, but not the cancellation.
// Code running outside every task sees no cancellation and empty locals.
//
// Threads: every function may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>
#include <variant>

#include "Platform/Dispatch/BlockingScope.hpp"

namespace sorvenix::kit {

// What a cancelled task throws; the host receives it as RPCError::cancelled().
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// Values bound for the whole run of a task.
struct TaskLocals {
  // The JSON-RPC id of the "query" being answered (SorvenixHost::partialResults).
  std::optional<std::int64_t> queryId;
};

// One task's cancellation and locals. Shared by the task and whoever may
// cancel it.
class TaskContext {
 public:
  explicit TaskContext(TaskLocals locals = {}) : locals_(std::move(locals)) {}

  // Marks the task cancelled and wakes its cancellable waits. Idempotent.
  void cancel() { stop_.request_stop(); }
  bool isCancelled() const { return stop_.stop_requested(); }
  std::stop_token stopToken() const { return stop_.get_token(); }
  const TaskLocals& locals() const { return locals_; }

  // The context of the task running on this thread; null outside tasks.
  static TaskContext* current();

  // Binds a context to the calling thread for the scope's life.
  class Binding {
   public:
    explicit Binding(TaskContext& context);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    TaskContext* previous_;
  };

 private:
  std::stop_source stop_;
  const TaskLocals locals_;
};

// True when the current task has been cancelled.
bool isCancelled();

// Throws CancellationError when the current task has been cancelled.
void checkCancellation();

// Waits for duration (nothing for zero or less). Errors: throws
// CancellationError when the current task is cancelled before or during the
// wait.
void sleep(std::chrono::duration<double> duration);

// The locals of the current task (empty outside tasks).
const TaskLocals& currentTaskLocals();

namespace tasks {

// Runs body on the task pool with context bound; body must not throw.
void run(std::shared_ptr<TaskContext> context, std::function<void()> body);

// Waits on condition for the calling pool thread, letting the pool grow.
template <class Predicate>
void waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Predicate done) {
  if (done()) return;
  platform::blocking_detail::BlockingScope blocking;
  condition.wait(lock, done);
}

}  // namespace tasks

// A started task whose result can be awaited. Copies name the same task.
template <class T>
class Task {
 public:
  // Cancels the task (see the top of this file).
  void cancel() const { state_->context->cancel(); }

  // Waits for the task and returns its result. Errors: rethrows what the
  // task threw.
  T value() const {
    std::unique_lock lock(state_->mutex);
    tasks::waitFor(lock, state_->finished, [&] { return state_->outcome.index() != 0; });
    if (state_->outcome.index() == 2) std::rethrow_exception(std::get<2>(state_->outcome));
    if constexpr (!std::is_void_v<T>) return std::get<1>(state_->outcome);
  }

 private:
  template <class F>
  friend auto startTask(F&& work) -> Task<std::invoke_result_t<std::decay_t<F>&>>;
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  struct State {
    std::shared_ptr<TaskContext> context;
    std::mutex mutex;
    std::condition_variable finished;
    std::variant<std::monostate, Stored, std::exception_ptr> outcome;  // guarded by mutex
  };
  explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Starts work as a new task that inherits the current task's locals (not its
// cancellation).
template <class F>
auto startTask(F&& work) -> Task<std::invoke_result_t<std::decay_t<F>&>> {
  using T = std::invoke_result_t<std::decay_t<F>&>;
  auto state = std::make_shared<typename Task<T>::State>();
  state->context = std::make_shared<TaskContext>(currentTaskLocals());
  tasks::run(state->context, [state, work = std::forward<F>(work)]() mutable {
    std::variant<std::monostate, typename Task<T>::Stored, std::exception_ptr> outcome;
    try {
      if constexpr (std::is_void_v<T>) {
        work();
        outcome.template emplace<1>();
      } else {
        outcome.template emplace<1>(work());
      }
    } catch (...) {
      outcome.template emplace<2>(std::current_exception());
    }
    std::lock_guard lock(state->mutex);
    state->outcome = std::move(outcome);
    state->finished.notify_all();
  });
  return Task<T>(std::move(state));
}

}  // namespace sorvenix::kit
