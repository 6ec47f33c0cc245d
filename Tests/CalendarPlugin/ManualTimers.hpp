// Timers on a clock the test moves: advance() runs, in deadline order, the
// calls that fall due, on either clock (the test's clock never sleeps).
// Thread-safe.
#pragma once

#include "CalendarPlugin/Timers.hpp"

#include <map>
#include <mutex>

namespace sorvenix::calendar::testing {

class ManualTimers final : public Timers {
 public:
  std::function<void()> schedule(std::chrono::duration<double> delay, std::function<void()> work) override {
    return add(delay, std::move(work), scheduled_);
  }

  std::function<void()> scheduleContinuous(std::chrono::duration<double> delay, std::function<void()> work) override {
    return add(delay, std::move(work), continuous_);
  }

  // Moves the clock and runs what fell due, earliest first.
  void advance(double seconds) {
    double target;
    {
      std::lock_guard guard(lock_);
      target = now_ + seconds;
    }
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard guard(lock_);
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
          if (it->second.at <= target && (due == pending_.end() || it->second.at < due->second.at)) due = it;
        }
        if (due == pending_.end()) {
          now_ = target;
          return;
        }
        now_ = due->second.at;
        work = std::move(due->second.work);
        pending_.erase(due);
        ++fired_;
      }
      work();
    }
  }

  // The delays asked for on the monotonic clock, in order.
  std::vector<double> scheduled() {
    std::lock_guard guard(lock_);
    return scheduled_;
  }
  // The delays asked for on the continuous clock, in order.
  std::vector<double> continuous() {
    std::lock_guard guard(lock_);
    return continuous_;
  }
  // How many calls ran.
  int fired() {
    std::lock_guard guard(lock_);
    return fired_;
  }
  std::size_t pending() {
    std::lock_guard guard(lock_);
    return pending_.size();
  }

 private:
  std::function<void()> add(std::chrono::duration<double> delay, std::function<void()> work,
                            std::vector<double>& asked) {
    std::lock_guard guard(lock_);
    const std::uint64_t id = next_++;
    pending_[id] = Entry{now_ + std::max(0.0, delay.count()), std::move(work)};
    asked.push_back(delay.count());
    return [this, id] {
      std::lock_guard guard(lock_);
      pending_.erase(id);
    };
  }

  struct Entry {
    double at;
    std::function<void()> work;
  };
  std::mutex lock_;
  double now_ = 0;
  std::uint64_t next_ = 0;
  std::map<std::uint64_t, Entry> pending_;
  std::vector<double> scheduled_;
  std::vector<double> continuous_;
  int fired_ = 0;
};

}  // namespace sorvenix::calendar::testing
