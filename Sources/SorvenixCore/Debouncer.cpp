/*
 * Delays blocks so that a newer one supersedes the one still waiting. Scheduling swaps the pending
 * item under the lock and flags the displaced one as cancelled; its queue entry stays and does
 * nothing when its turn comes. A body that finds the shared state gone skips the bookkeeping and
 * still runs its block.
 */
#include "SorvenixCore/Debouncer.hpp"

#include <utility>

namespace sorvenix::core {

Debouncer::Debouncer(Queue queue) : queue_(std::move(queue)), state_(std::make_shared<State>()) {}

void Debouncer::schedule(double delay, std::function<void()> block) {
  auto item = std::make_shared<WorkItem>();
  // The wrapper knows its own item by address (the item outlives every run
  // of its body) and the debouncer only weakly.
  item->body = [weakState = std::weak_ptr<State>(state_), self = item.get(),
                block = std::move(block)] {
    if (const std::shared_ptr<State> state = weakState.lock()) {
      std::lock_guard lock(state->lock);
      // A later schedule may already hold the slot, and its item must stay pending.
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
  queue_(delay, [item] {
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
