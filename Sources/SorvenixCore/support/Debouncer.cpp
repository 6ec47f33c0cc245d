#include "SorvenixCore/support/Debouncer.hpp"

#include <chrono>
#include <utility>

namespace sorvenix::core {

Debouncer::Debouncer(std::shared_ptr<platform::DispatchQueue> queue)
    : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

void Debouncer::schedule(double delay, std::function<void()> block) {
  auto item = std::make_shared<WorkItem>();
  // The wrapper knows its own item by address (the item outlives every run
  // of its body) and the debouncer only weakly.
  item->body = [weakState = std::weak_ptr<State>(state_), self = item.get(), block = std::move(block)] {
    if (const std::shared_ptr<State> state = weakState.lock()) {
      std::lock_guard lock(state->lock);
      if (state->pending.get() == self) state->pending.reset();
    }
    block();
  };
  std::shared_ptr<WorkItem> previous;
  {
    std::lock_guard lock(state_->lock);
    previous = std::exchange(state_->pending, item);
  }
  if (previous) previous->cancelled.store(true);
  // The dispatch clock counts in steady-clock ticks; a negative delay runs
  // at once.
  const auto wait = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(delay > 0 ? delay : 0));
  queue_->asyncAfter(wait, [queue = queue_, item] {
    if (!item->cancelled.load()) item->body();
  });
}

bool Debouncer::cancel() {
  std::shared_ptr<WorkItem> taken;
  {
    std::lock_guard lock(state_->lock);
    taken = std::move(state_->pending);
    state_->pending.reset();
  }
  if (taken) taken->cancelled.store(true);
  return taken != nullptr;
}

bool Debouncer::isPending() const {
  std::lock_guard lock(state_->lock);
  return state_->pending != nullptr;
}

}  // namespace sorvenix::core
