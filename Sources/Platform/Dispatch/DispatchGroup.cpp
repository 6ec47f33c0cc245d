#include "Platform/Dispatch/DispatchGroup.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Dispatch/BlockingScope.hpp"

namespace sorvenix::platform {
namespace group_detail {

struct Notification {
  DispatchQueue* queue;
  std::function<void()> work;
};

struct State {
  std::mutex mutex;
  std::condition_variable empty;  // count dropped to zero
  // Guarded by mutex:
  long count = 0;
  unsigned long emptied = 0;  // times count dropped to zero; a waiter that slept
                              // through a drop returns even if work entered again
  std::vector<Notification> notifications;
};

void leave(State& state) {
  std::vector<Notification> due;
  {
    std::lock_guard lock(state.mutex);
    if (state.count == 0) {
      std::fputs("DispatchGroup::leave without a matching enter\n", stderr);
      std::abort();
    }
    if (--state.count > 0) return;
    ++state.emptied;
    due.swap(state.notifications);
    // Notified under the lock: a waiter cannot return (and destroy the group)
    // before this thread is done with the state.
    state.empty.notify_all();
  }
  for (Notification& n : due) n.queue->async(std::move(n.work));
}

}  // namespace group_detail

using blocking_detail::BlockingScope;

DispatchGroup::DispatchGroup() : state_(std::make_shared<group_detail::State>()) {}
DispatchGroup::~DispatchGroup() = default;

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() { group_detail::leave(*state_); }

void DispatchGroup::async(DispatchQueue& queue, std::function<void()> work) {
  enter();
  queue.async([state = state_, work = std::move(work)] {
    work();
    group_detail::leave(*state);
  });
}

void DispatchGroup::wait() {
  std::unique_lock lock(state_->mutex);
  if (state_->count == 0) return;
  const unsigned long emptied = state_->emptied;
  lock.unlock();  // the pool is told without this lock held
  BlockingScope blocking;
  lock.lock();
  state_->empty.wait(lock, [&] { return state_->count == 0 || state_->emptied != emptied; });
  lock.unlock();
}

bool DispatchGroup::wait(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(state_->mutex);
  if (state_->count == 0) return true;
  if (timeout <= std::chrono::steady_clock::duration::zero()) return false;
  const unsigned long emptied = state_->emptied;
  lock.unlock();
  BlockingScope blocking;
  lock.lock();
  const bool emptiedNow =
      state_->empty.wait_for(lock, timeout, [&] { return state_->count == 0 || state_->emptied != emptied; });
  lock.unlock();
  return emptiedNow;
}

void DispatchGroup::notify(DispatchQueue& queue, std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count > 0) {
      state_->notifications.push_back({&queue, std::move(work)});
      return;
    }
  }
  queue.async(std::move(work));
}

}  // namespace sorvenix::platform
