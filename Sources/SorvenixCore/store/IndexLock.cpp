/*
 * Grants the index to one writer or to several readers through counters kept under a briefly held
 * mutex, with one condition variable for each side. A writer sleeps until nobody is in and no
 * admitted reader is still on its way; a reader sleeps while a writer is in or waiting, unless
 * admitted places are left. Ending a writer's hold turns the queued readers into such places, and
 * the last reader out wakes a writer. Beside the counters, each thread keeps its own list of
 * shared holds.
 */
#include "SorvenixCore/store/IndexLock.hpp"

#include <algorithm>
#include <vector>

namespace sorvenix::core {

namespace {

// The locks this thread holds shared; rarely more than one.
std::vector<const IndexLock*>& sharedByThisThread() {
  thread_local std::vector<const IndexLock*> held;
  return held;
}

}  // namespace

bool IndexLock::holdsShared() const {
  const std::vector<const IndexLock*>& held = sharedByThisThread();
  return std::find(held.begin(), held.end(), this) != held.end();
}

void IndexLock::noteShared(bool held) const {
  std::vector<const IndexLock*>& list = sharedByThisThread();
  if (held) {
    list.push_back(this);
  } else if (const auto it = std::find(list.begin(), list.end(), this); it != list.end()) {
    list.erase(it);
  }
}

void IndexLock::lock() {
  assert(!isReadByCurrentThread() && "index lock taken twice by one thread");
  std::unique_lock guard(mutex_);
  // Counted before the wait, so readers that arrive from now on queue behind this writer.
  ++writersWaiting_;
  writerMayGo_.wait(guard, [&] { return !writing_ && readers_.load(std::memory_order_relaxed) == 0 && admitted_ == 0; });
  --writersWaiting_;
  writing_ = true;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool IndexLock::try_lock() {
  std::lock_guard guard(mutex_);
  if (writing_ || readers_.load(std::memory_order_relaxed) > 0 || admitted_ > 0) return false;
  writing_ = true;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  return true;
}

void IndexLock::endWritingLocked() {
  owner_.store(std::thread::id(), std::memory_order_relaxed);
  writing_ = false;
  // The readers that queued during this hold go before the next writer
  // (while they are admitted_, readers_ > 0 once the last is in).
  admitted_ = readersWaiting_;
}

void IndexLock::unlock() {
  assertHeld();
  bool writers = false;
  {
    std::lock_guard guard(mutex_);
    endWritingLocked();
    writers = writersWaiting_ > 0;
  }
  readersMayGo_.notify_all();
  // A writer woken while admitted_ > 0 goes back to sleep; the last reader's unlock_shared() wakes
  // one again.
  if (writers) writerMayGo_.notify_one();
}

void IndexLock::lock_shared() {
  assert(!isReadByCurrentThread() && "index lock taken twice by one thread");
  std::unique_lock guard(mutex_);
  ++readersWaiting_;
  readersMayGo_.wait(guard, [&] { return !writing_ && (writersWaiting_ == 0 || admitted_ > 0); });
  --readersWaiting_;
  if (admitted_ > 0) --admitted_;
  readers_.fetch_add(1, std::memory_order_relaxed);
  guard.unlock();
  noteShared(true);
}

void IndexLock::unlock_shared() {
  assert(holdsShared() && "index lock not held shared by this thread");
  noteShared(false);
  bool wakeWriter = false;
  {
    std::lock_guard guard(mutex_);
    // fetch_sub returns the count before the subtraction, so 1 means the last reader left.
    wakeWriter = readers_.fetch_sub(1, std::memory_order_relaxed) == 1 && writersWaiting_ > 0;
  }
  if (wakeWriter) writerMayGo_.notify_one();
}

void IndexLock::unlockAndLockShared() {
  assertHeld();
  {
    std::lock_guard guard(mutex_);
    endWritingLocked();
    // Raised in the same critical section that clears writing_, so no writer finds the lock free
    // in between.
    readers_.fetch_add(1, std::memory_order_relaxed);
  }
  noteShared(true);
  readersMayGo_.notify_all();
}

}  // namespace sorvenix::core
