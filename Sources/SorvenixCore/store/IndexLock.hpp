// IndexLock: the one mutex that guards a FileIndex and all of its caches.
//
// A plain std::mutex that also records which thread holds it, so that the
// index's operations can assert in debug builds that their caller holds the
// lock. It is a Lockable (lock, unlock, try_lock), so std::lock_guard and
// std::unique_lock work with it. Not recursive: a thread that locks it twice
// deadlocks, as with std::mutex.
//
// The owner is recorded in every build (one relaxed atomic store per lock
// and unlock) so the type has one layout; only the checks vanish with NDEBUG.
#pragma once

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace sorvenix::core {

class IndexLock {
 public:
  IndexLock() = default;
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

  // True when the calling thread holds the lock.
  bool isHeldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // True when some thread holds the lock (parallel workers read the index
  // while the thread that started them holds it).
  bool isHeld() const { return owner_.load(std::memory_order_relaxed) != std::thread::id(); }

  // Debug-build checks; no-ops with NDEBUG.
  void assertHeld() const { assert(isHeldByCurrentThread() && "index lock not held by this thread"); }
  void assertHeldByAnyThread() const { assert(isHeld() && "index lock not held"); }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace sorvenix::core
