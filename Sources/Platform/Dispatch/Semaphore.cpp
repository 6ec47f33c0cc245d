#include "Platform/Dispatch/Semaphore.hpp"

#include "Platform/Dispatch/BlockingScope.hpp"

namespace sorvenix::platform {

using blocking_detail::BlockingScope;

void Semaphore::signal() {
  std::lock_guard lock(mutex_);
  ++count_;
  // Notified under the lock: the waiter cannot return and destroy the
  // semaphore before this call is done with it.
  available_.notify_one();
}

void Semaphore::wait() {
  std::unique_lock lock(mutex_);
  if (count_ == 0) {
    lock.unlock();  // the pool is told without this lock held
    BlockingScope blocking;
    lock.lock();
    available_.wait(lock, [&] { return count_ > 0; });
    --count_;
    lock.unlock();
    return;
  }
  --count_;
}

bool Semaphore::wait(std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(mutex_);
  if (count_ > 0) {
    --count_;
    return true;
  }
  if (timeout <= std::chrono::steady_clock::duration::zero()) return false;
  lock.unlock();
  BlockingScope blocking;
  lock.lock();
  const bool taken = available_.wait_for(lock, timeout, [&] { return count_ > 0; });
  if (taken) --count_;
  lock.unlock();
  return taken;
}

}  // namespace sorvenix::platform
