#include "Platform/Dispatch/GlobalQueue.hpp"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"

namespace sorvenix::platform {
namespace global_detail {

// How long queued items wait before a thread is started again for them when
// none could be (the system is out of threads or memory for a while).
constexpr std::chrono::milliseconds retryDelay{20};

// Shared by the queue object, its threads and pending timers (those hold it
// weakly): a thread never outlives the state it reads.
//
// Thread states, all counted under mutex: a thread is starting (reserved, not
// yet looking for work), waiting (idle; `signalled` of the waiting threads
// have been woken for new items and not yet run), or busy running items; a
// busy thread may be blocked in a runtime wait. A queued item has a taker
// when a signalled or starting thread will take it; busy threads take items
// too when they finish, but may never finish. Runnable threads are the busy
// ones not blocked, plus the starting and signalled ones.
struct Core final : blocking_detail::Observer, std::enable_shared_from_this<Core> {
  Core(std::string l, const GlobalQueueLimits& limits)
      : label(std::move(l)),
        maxThreads(limits.maxThreads),
        runnableLimit(limits.runnableThreads > 0 ? limits.runnableThreads : activeProcessorCount()),
        idleTimeout(limits.idleTimeout),
        stallCheck(limits.stallCheck) {}

  const std::string label;
  const int maxThreads;
  const int runnableLimit;
  const std::chrono::steady_clock::duration idleTimeout;
  const std::chrono::steady_clock::duration stallCheck;

  std::mutex mutex;
  std::condition_variable workAvailable;  // waiting threads wait here
  std::condition_variable allEnded;       // the destructor waits here for threads == 0
  // Guarded by mutex:
  std::deque<std::function<void()>> items;
  int threads = 0;
  int starting = 0;
  int waiting = 0;
  int signalled = 0;  // at most waiting
  int blocked = 0;
  std::uint64_t taken = 0;      // items taken by threads so far
  std::uint64_t takenMark = 0;  // taken when the stall check was armed
  bool stallCheckArmed = false;
  bool closing = false;

  // What the caller must do after unlocking.
  struct Actions {
    bool wake = false;   // notify one waiting thread
    bool start = false;  // start the reserved thread
    bool arm = false;    // schedule the stall check
  };

  // Requires: mutex held (for the members up to willBlock).
  bool itemsLackTakers() const { return items.size() > static_cast<std::size_t>(signalled + starting); }

  int runnable() const { return threads - waiting - blocked + signalled; }

  // Provides a taker for a queued item without one: wakes a waiting thread,
  // else reserves a new one.
  void addTaker(Actions& actions) {
    if (waiting > signalled) {
      ++signalled;
      actions.wake = true;
    } else if (threads < maxThreads) {
      ++threads;
      ++starting;
      actions.start = true;
    }
  }

  // After a change: gives a taker to a queued item while fewer than
  // runnableLimit threads can run; otherwise watches for a stall.
  Actions rebalance() {
    Actions actions;
    if (!itemsLackTakers()) return actions;
    if (runnable() < runnableLimit) {
      addTaker(actions);
    } else {
      actions.arm = armStallCheck();
    }
    return actions;
  }

  // Arms the stall check while items are queued and it is not armed yet.
  bool armStallCheck() {
    if (stallCheckArmed || items.empty()) return false;
    stallCheckArmed = true;
    takenMark = taken;
    return true;
  }

  void willBlock() override {
    Actions actions;
    {
      std::lock_guard lock(mutex);
      ++blocked;
      actions = rebalance();
    }
    act(shared_from_this(), actions);
  }

  void didUnblock() override {
    std::lock_guard lock(mutex);
    --blocked;
  }

  static void act(const std::shared_ptr<Core>& core, Actions actions);
  static void startThread(const std::shared_ptr<Core>& core);
  static void retryStart(const std::shared_ptr<Core>& core);
  static void checkStall(const std::shared_ptr<Core>& core);
  static void workLoop(const std::shared_ptr<Core>& core);
};

void Core::act(const std::shared_ptr<Core>& core, Actions actions) {
  if (actions.wake) core->workAvailable.notify_one();
  if (actions.start) startThread(core);
  if (actions.arm) {
    timerService().schedule(core->stallCheck, [weak = std::weak_ptr<Core>(core)] {
      if (auto core = weak.lock()) checkStall(core);
    });
  }
}

void Core::startThread(const std::shared_ptr<Core>& core) {
  try {
    startRuntimeThread(core->label, [core] { workLoop(core); }).detach();
  } catch (const std::system_error&) {
    bool stranded;
    {
      std::lock_guard lock(core->mutex);
      --core->starting;
      stranded = --core->threads == 0 && !core->items.empty();
    }
    // A busy thread takes the items when it is free, and the stall check
    // tries again meanwhile; with no thread at all a timer does.
    if (stranded) retryStart(core);
  }
}

void Core::retryStart(const std::shared_ptr<Core>& core) {
  try {
    timerService().schedule(retryDelay, [weak = std::weak_ptr<Core>(core)] {
      const auto core = weak.lock();
      if (!core) return;
      Actions actions;
      {
        std::lock_guard lock(core->mutex);
        actions = core->rebalance();
      }
      act(core, actions);
    });
  } catch (const std::system_error&) {
    // No timer thread either: the next async tries again.
  }
}

// Adds a taker when items waited a whole interval without one being taken:
// the runnable threads are stuck in waits the runtime cannot see (or in
// long computations). Keeps checking for as long as items are queued.
void Core::checkStall(const std::shared_ptr<Core>& core) {
  Actions actions;
  {
    std::lock_guard lock(core->mutex);
    core->stallCheckArmed = false;
    if (core->itemsLackTakers() && core->taken == core->takenMark) core->addTaker(actions);
    actions.arm = core->armStallCheck();
  }
  act(core, actions);
}

void Core::workLoop(const std::shared_ptr<Core>& core) {
  blocking_detail::currentObserver = core.get();
  std::unique_lock lock(core->mutex);
  --core->starting;
  for (;;) {
    while (!core->items.empty()) {
      std::function<void()> item = std::move(core->items.front());
      core->items.pop_front();
      ++core->taken;
      lock.unlock();
      item();
      item = nullptr;  // the closure dies outside the lock, too
      lock.lock();
    }
    if (core->closing) break;
    ++core->waiting;
    const auto deadline = std::chrono::steady_clock::now() + core->idleTimeout;
    bool timedOut = false;
    while (core->items.empty() && !core->closing && !timedOut) {
      timedOut = core->workAvailable.wait_until(lock, deadline) == std::cv_status::timeout;
      // Every return counts against the signals sent, spurious ones too: an
      // undercount only wakes a thread more, an overcount would strand items.
      if (core->signalled > 0) --core->signalled;
    }
    --core->waiting;
    if (core->items.empty() && !core->closing) break;  // idle for idleTimeout
  }
  blocking_detail::currentObserver = nullptr;
  if (--core->threads == 0) core->allEnded.notify_all();
}

// Queues work and finds it a thread. Returns false, leaving work alone, when
// the queue has closed and no thread is left.
bool enqueue(const std::shared_ptr<Core>& core, std::function<void()>& work) {
  Core::Actions actions;
  {
    std::lock_guard lock(core->mutex);
    if (core->closing && core->threads == 0) return false;
    core->items.push_back(std::move(work));
    actions = core->rebalance();
  }
  Core::act(core, actions);
  return true;
}

}  // namespace global_detail

using global_detail::Core;

GlobalQueue::GlobalQueue(std::string label, GlobalQueueLimits limits)
    : core_(std::make_shared<Core>(std::move(label), limits)) {}

GlobalQueue::~GlobalQueue() {
  std::unique_lock lock(core_->mutex);
  core_->closing = true;
  core_->workAvailable.notify_all();
  core_->allEnded.wait(lock, [&] { return core_->threads == 0; });
}

const std::string& GlobalQueue::label() const { return core_->label; }

void GlobalQueue::async(std::function<void()> work) {
  // A counted reference for the call: once the item may run, its completion
  // may let the owner destroy this queue while the call still starts threads.
  const std::shared_ptr<Core> core = core_;
  if (!global_detail::enqueue(core, work)) {
    std::fprintf(stderr, "work queued on queue %s after it was destroyed\n", core->label.c_str());
    std::abort();
  }
}

TimerToken GlobalQueue::asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) {
  return timerService().schedule(delay, [weak = std::weak_ptr<Core>(core_), work = std::move(work)]() mutable {
    if (auto core = weak.lock()) global_detail::enqueue(core, work);
  });
}

int GlobalQueue::threadCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->threads;
}

GlobalQueue& globalQueue(QoS qos) {
  // Never destroyed: work may still be queued during static destruction.
  static GlobalQueue* const userInitiated = new GlobalQueue("global.userInitiated");
  static GlobalQueue* const defaultQoS = new GlobalQueue("global.default");
  static GlobalQueue* const utility = new GlobalQueue("global.utility");
  switch (qos) {
    case QoS::userInitiated:
      return *userInitiated;
    case QoS::defaultQoS:
      return *defaultQoS;
    case QoS::utility:
      return *utility;
  }
  return *defaultQoS;
}

}  // namespace sorvenix::platform
