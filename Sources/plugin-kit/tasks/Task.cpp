#include "plugin-kit/tasks/Task.hpp"

#include <climits>
#include <condition_variable>

#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::kit {
namespace {

thread_local TaskContext* currentContext = nullptr;

// Requests overlap without limit and may wait for each other (a query that
// waits for the host while the host waits for another answer), so the pool
// has no cap below what the system allows.
platform::GlobalQueue& taskPool() {
  static auto* pool = new platform::GlobalQueue("sorvenix.plugin.tasks", {.maxThreads = INT_MAX});
  return *pool;
}

}  // namespace

TaskContext* TaskContext::current() { return currentContext; }

TaskContext::Binding::Binding(TaskContext& context) : previous_(currentContext) { currentContext = &context; }
TaskContext::Binding::~Binding() { currentContext = previous_; }

bool isCancelled() { return currentContext != nullptr && currentContext->isCancelled(); }

void checkCancellation() {
  if (isCancelled()) throw CancellationError();
}

void sleep(std::chrono::duration<double> duration) {
  checkCancellation();
  if (!(duration.count() > 0)) return;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  const std::stop_token token = currentContext ? currentContext->stopToken() : std::stop_token();
  platform::blocking_detail::BlockingScope blocking;
  // Past about three centuries a deadline would overflow the clock: such a
  // sleep lasts until cancelled.
  constexpr double longest = 1e10;
  if (duration.count() >= longest) {
    wake.wait(lock, token, [] { return false; });
  } else {
    wake.wait_for(lock, token, std::chrono::duration_cast<std::chrono::nanoseconds>(duration), [] { return false; });
  }
  checkCancellation();
}

const TaskLocals& currentTaskLocals() {
  static const TaskLocals none;
  return currentContext ? currentContext->locals() : none;
}

namespace tasks {

void run(std::shared_ptr<TaskContext> context, std::function<void()> body) {
  taskPool().async([context = std::move(context), body = std::move(body)] {
    TaskContext::Binding binding(*context);
    body();
  });
}

}  // namespace tasks
}  // namespace sorvenix::kit
