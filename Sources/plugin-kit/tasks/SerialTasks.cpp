/*
 * Queues bodies under a lock and starts a drain job only when none is running.
 */
#include "plugin-kit/tasks/SerialTasks.hpp"

#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit {

void SerialTasks::enqueue(std::function<void()> body) {
  {
    std::lock_guard guard(state_->lock);
    state_->waiting.push_back(std::move(body));
    if (state_->draining) return;
    state_->draining = true;
  }
  // The job co-owns the state, so bodies still queued can run after the SerialTasks object is
  // gone.
  tasks::run(std::make_shared<TaskContext>(), [state = state_] { drain(state); });
}

void SerialTasks::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> body;
    {
      std::lock_guard guard(state->lock);
      if (state->waiting.empty()) {
        // Cleared under the same lock as the empty test, so a concurrent enqueue is either seen
        // here or starts a new drain.
        state->draining = false;
        return;
      }
      body = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
    try {
      body();
    } catch (...) {
      // Notification work cannot fail towards the host.
    }
  }
}

}  // namespace sorvenix::kit
