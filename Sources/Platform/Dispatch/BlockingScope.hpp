// BlockingScope: tells the pool that owns the calling thread, if any, that
// the thread is about to block and when it runs again.
//
// A global queue keeps only about one busy thread per processor and starts
// another when its busy threads wait (GlobalQueue.hpp). The runtime's own
// waits (Semaphore, DispatchGroup::wait, SerialQueue::sync) announce
// themselves here, so a queue whose items wait for later items grows at once
// instead of after its stall check.
//
// Threads: the observer is per thread; a scope is used on one thread.
#pragma once

namespace sorvenix::platform::blocking_detail {

class Observer {
 public:
  virtual void willBlock() = 0;
  virtual void didUnblock() = 0;

 protected:
  ~Observer() = default;
};

// The pool thread's observer; null on threads no pool owns.
extern thread_local Observer* currentObserver;

// Announces a wait for its lifetime. Cheap when the thread has no observer.
class BlockingScope {
 public:
  BlockingScope() : observer_(currentObserver) {
    if (observer_ != nullptr) observer_->willBlock();
  }
  ~BlockingScope() {
    if (observer_ != nullptr) observer_->didUnblock();
  }
  BlockingScope(const BlockingScope&) = delete;
  BlockingScope& operator=(const BlockingScope&) = delete;

 private:
  Observer* const observer_;
};

}  // namespace sorvenix::platform::blocking_detail
