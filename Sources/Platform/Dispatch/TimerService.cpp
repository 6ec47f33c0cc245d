#include "Platform/Dispatch/TimerService.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Dispatch/RuntimeThread.hpp"

namespace sorvenix::platform {
namespace timer_detail {

struct HeapEntry {
  TimerService::Clock::time_point deadline;
  std::uint64_t id;  // ids grow, so they also order equal deadlines
};

// std::push_heap builds a max-heap; "later" as less puts the earliest on top.
struct Later {
  bool operator()(const HeapEntry& a, const HeapEntry& b) const {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.id > b.id;
  }
};

// The service's state, shared by the service, its thread and its tokens, so a
// token may outlive the service and the thread never outlives its state.
//
// A cancelled timer leaves its heap entry behind (removing from the middle of
// a heap is O(n)); the thread skips entries whose id is no longer pending, and
// the heap is compacted when stale entries outnumber live ones.
struct Core {
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex:
  std::vector<HeapEntry> heap;
  std::unordered_map<std::uint64_t, std::function<void()>> pending;
  std::uint64_t nextId = 1;
  bool stopping = false;
  std::thread thread;  // started on first schedule

  void compactIfMostlyStale(std::unique_lock<std::mutex>&) {
    if (heap.size() < 64 || heap.size() < 2 * pending.size()) return;
    std::erase_if(heap, [this](const HeapEntry& e) { return !pending.contains(e.id); });
    std::make_heap(heap.begin(), heap.end(), Later{});
  }

  void run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
      if (heap.empty()) {
        wake.wait(lock);
        continue;
      }
      const HeapEntry top = heap.front();
      auto found = pending.find(top.id);
      if (found == pending.end()) {  // cancelled
        std::pop_heap(heap.begin(), heap.end(), Later{});
        heap.pop_back();
        continue;
      }
      if (TimerService::Clock::now() < top.deadline) {
        wake.wait_until(lock, top.deadline);
        continue;
      }
      std::pop_heap(heap.begin(), heap.end(), Later{});
      heap.pop_back();
      std::function<void()> callback = std::move(found->second);
      pending.erase(found);
      lock.unlock();
      callback();
      callback = nullptr;  // the closure dies outside the lock, too
      lock.lock();
    }
  }
};

}  // namespace timer_detail

bool TimerToken::cancel() {
  if (!core_) return false;
  std::function<void()> released;
  {
    std::lock_guard lock(core_->mutex);
    auto found = core_->pending.find(id_);
    if (found == core_->pending.end()) return false;
    released = std::move(found->second);
    core_->pending.erase(found);
  }
  return true;
}

TimerService::TimerService() : core_(std::make_shared<timer_detail::Core>()) {}

TimerService::~TimerService() {
  std::thread thread;
  std::unordered_map<std::uint64_t, std::function<void()>> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    thread = std::move(core_->thread);
    dropped.swap(core_->pending);
    core_->heap.clear();
  }
  core_->wake.notify_one();
  if (thread.joinable()) thread.join();
}

TimerToken TimerService::schedule(Clock::time_point deadline, std::function<void()> callback) {
  // All under the lock: once the callback may run, this call no longer
  // touches the service, which the callback may let its owner destroy.
  std::unique_lock lock(core_->mutex);
  if (!core_->thread.joinable() && !core_->stopping) {
    try {
      core_->thread = startRuntimeThread("sorvenix.timers", [core = core_] { core->run(); });
    } catch (const std::system_error&) {
      // The timer waits in the heap for a later schedule to start the thread.
    }
  }
  const std::uint64_t id = core_->nextId++;
  core_->pending.emplace(id, std::move(callback));
  core_->heap.push_back({deadline, id});
  std::push_heap(core_->heap.begin(), core_->heap.end(), timer_detail::Later{});
  // Only a new earliest deadline changes how long the thread must sleep.
  if (core_->heap.front().id == id) core_->wake.notify_one();
  core_->compactIfMostlyStale(lock);
  return TimerToken(core_, id);
}

TimerToken TimerService::schedule(Clock::duration delay, std::function<void()> callback) {
  const Clock::time_point now = Clock::now();
  // A delay too long to add (a time-out of "forever") saturates instead of wrapping.
  const Clock::time_point deadline = delay > Clock::time_point::max() - now ? Clock::time_point::max() : now + delay;
  return schedule(deadline, std::move(callback));
}

TimerService& timerService() {
  // Never destroyed: queues and time-outs may schedule during static destruction.
  static TimerService* const service = new TimerService();
  return *service;
}

}  // namespace sorvenix::platform
