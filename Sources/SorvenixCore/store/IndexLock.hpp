// IndexLock: the reader-writer lock that guards a FileIndex and all of its
// caches.
//
// Held alone (lock, try_lock, unlock) by whatever changes the index or a
// cache: scans, the watcher, compaction, saves, and searches while they bring
// their caches up to date. Held shared (lock_shared, unlock_shared) by
// readers that change nothing, several at once: searches once their caches
// are current (FileIndex::prepareSearch). unlockAndLockShared turns a hold
// alone into a shared one with nobody let in between, so what the holder
// prepared is still current when it reads.
//
// Who goes first: a writer waits for the readers already in, never for
// readers that come after it: a reader that arrives while a writer waits
// queues behind that writer, so a change reaches searches after the
// searches in progress, whatever the load. Readers that queued while a
// writer held the lock go in when it lets go, before any other writer in
// line, so a stream of writers (a scan appending folder after folder) does
// not hold searches off either: each waits at most for the readers in and
// one writer's hold.
//
// A Lockable and a SharedLockable, so std::lock_guard, std::unique_lock and
// std::shared_lock work with it. Not recursive in either mode: a thread that
// takes it again deadlocks (debug builds assert). A thread unlocks what it
// locked itself.
//
// The holders are recorded in every build (the writer's thread id, the
// number of readers, and per thread the locks it holds shared) so the type
// has one layout and debug checks can tell "may read here" from "may write
// here"; only the checks vanish with NDEBUG.
#pragma once

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sorvenix::core {

class IndexLock {
 public:
  IndexLock() = default;
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  // ---- alone ----
  void lock();
  bool try_lock();
  void unlock();

  // ---- shared ----
  void lock_shared();
  void unlock_shared();

  // Turns this thread's hold alone into a shared one; writers waiting stay
  // out, readers that queued during the hold come in, as after unlock().
  // Requires: held alone by this thread.
  void unlockAndLockShared();

  // True when the calling thread holds the lock alone.
  bool isHeldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // True when the calling thread holds the lock, alone or shared.
  bool isReadByCurrentThread() const { return isHeldByCurrentThread() || holdsShared(); }
  // True when some thread holds the lock in either mode (parallel workers
  // read the index while the thread that started them holds it).
  bool isHeld() const {
    return owner_.load(std::memory_order_relaxed) != std::thread::id() || readers_.load(std::memory_order_relaxed) > 0;
  }

  // Debug-build checks; no-ops with NDEBUG.
  void assertHeld() const { assert(isHeldByCurrentThread() && "index lock not held alone by this thread"); }
  void assertReadable() const { assert(isReadByCurrentThread() && "index lock not held by this thread"); }
  void assertHeldByAnyThread() const { assert(isHeld() && "index lock not held"); }

 private:
  // Whether this thread holds the lock shared (its own list of such locks).
  bool holdsShared() const;
  void noteShared(bool held) const;
  // Ends a hold alone and admits the readers that queued during it.
  // Requires: mutex_ held.
  void endWritingLocked();

  std::mutex mutex_;
  std::condition_variable readersMayGo_;
  std::condition_variable writerMayGo_;
  // Guarded by mutex_.
  bool writing_ = false;
  std::int64_t writersWaiting_ = 0;
  std::int64_t readersWaiting_ = 0;
  // Readers that queued during a writer's hold and go in before the next
  // writer; writers wait until they are in.
  std::int64_t admitted_ = 0;
  // Written under mutex_, read without it by the checks.
  std::atomic<std::int64_t> readers_{0};
  std::atomic<std::thread::id> owner_{};
};

}  // namespace sorvenix::core
