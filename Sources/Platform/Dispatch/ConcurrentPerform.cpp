#include "Platform/Dispatch/ConcurrentPerform.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"

namespace sorvenix::platform::perform_detail {
namespace {

// One loop. Shared by its caller and the pool threads that help, so a pool
// thread that wakes late, or lingers after its last index, touches only the
// job and never the caller's stack: body and context are used only for
// indices below iterations, and the caller returns after all of them finished.
struct Job {
  Job(std::int64_t n, void* c, Body b, int max) : iterations(n), context(c), body(b), maxHelpers(max) {}

  const std::int64_t iterations;
  void* const context;
  const Body body;
  const int maxHelpers;                   // pool threads that may work on it at once
  std::atomic<std::int64_t> next{1};      // the caller takes index 0 itself
  std::atomic<std::int64_t> finished{0};  // indices run, or skipped after a throw
  int helpers = 0;                        // guarded by the pool's mutex

  std::mutex mutex;
  std::condition_variable allFinished;
  // Guarded by mutex:
  bool done = false;
  std::exception_ptr error;

  bool exhausted() const { return next.load(std::memory_order_relaxed) >= iterations; }

  // Runs first (when not negative) and then takes indices until none are
  // left; counts them as finished. When body throws, hands out no more and
  // counts the indices nobody will take as finished too.
  void participate(std::int64_t first) {
    std::int64_t ran = 0;
    try {
      if (first >= 0) {
        body(context, first);
        ++ran;
      }
      for (std::int64_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < iterations;) {
        body(context, i);
        ++ran;
      }
    } catch (...) {
      ++ran;
      const std::int64_t untaken = next.exchange(iterations, std::memory_order_relaxed);
      if (untaken < iterations) ran += iterations - untaken;
      std::lock_guard lock(mutex);
      if (!error) error = std::current_exception();
    }
    finish(ran);
  }

  void finish(std::int64_t count) {
    if (count == 0) return;
    if (finished.fetch_add(count, std::memory_order_acq_rel) + count != iterations) return;
    std::lock_guard lock(mutex);
    done = true;
    allFinished.notify_all();
  }

  void waitUntilFinished() {
    if (finished.load(std::memory_order_acquire) == iterations) return;
    std::unique_lock lock(mutex);
    allFinished.wait(lock, [&] { return done; });
  }
};

// The process-wide compute pool: threads that help running loops.
class ComputePool {
 public:
  // Lists job and wakes one thread; a thread that joins a job wakes the next
  // while the job wants more help, which spreads the wake-up cost.
  void post(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard lock(mutex_);
      startThreadsUpTo(job->maxHelpers);
      jobs_.push_back(job);
    }
    jobAvailable_.notify_one();
  }

 private:
  // Requires: mutex_ held.
  void startThreadsUpTo(int count) {
    while (threads_ < count) {
      try {
        startRuntimeThread("sorvenix.compute", [this] { work(); }).detach();
      } catch (const std::system_error&) {
        return;  // fewer helpers; callers run whatever is left themselves
      }
      ++threads_;
    }
  }

  // Drops exhausted jobs and returns the oldest that wants help, if any.
  // Requires: mutex_ held.
  std::shared_ptr<Job> findJob() {
    std::erase_if(jobs_, [](const std::shared_ptr<Job>& job) { return job->exhausted(); });
    for (const auto& job : jobs_) {
      if (job->helpers < job->maxHelpers) return job;
    }
    return nullptr;
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      std::shared_ptr<Job> job = findJob();
      if (!job) {
        jobAvailable_.wait(lock);
        continue;
      }
      ++job->helpers;
      const bool wantsMore = job->helpers < job->maxHelpers && !job->exhausted();
      lock.unlock();
      if (wantsMore) jobAvailable_.notify_one();
      job->participate(-1);
      lock.lock();
      --job->helpers;
    }
  }

  std::mutex mutex_;
  std::condition_variable jobAvailable_;
  // Guarded by mutex_:
  std::vector<std::shared_ptr<Job>> jobs_;  // loops that may want help, oldest first
  int threads_ = 0;
};

ComputePool& computePool() {
  // Never destroyed: its threads live as long as the process.
  static ComputePool* const pool = new ComputePool();
  return *pool;
}

}  // namespace

void run(std::int64_t iterations, void* context, Body body) {
  if (iterations <= 0) return;
  const std::int64_t helpers = std::min<std::int64_t>(activeProcessorCount() - 1, iterations - 1);
  if (helpers <= 0) {
    for (std::int64_t i = 0; i < iterations; ++i) body(context, i);
    return;
  }
  auto job = std::make_shared<Job>(iterations, context, body, static_cast<int>(helpers));
  computePool().post(job);
  job->participate(0);
  job->waitUntilFinished();
  std::lock_guard lock(job->mutex);
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace sorvenix::platform::perform_detail
