// The clock and the timer behind the notes plug-in's debounced reads: a seam
// through which tests move time by hand.
//
// Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace sorvenix::notes {

class ReadTimer {
 public:
  using Moment = std::chrono::steady_clock::time_point;

  virtual ~ReadTimer() = default;

  // Now, on a clock that never jumps with the wall clock.
  virtual Moment now() = 0;

  // Runs `work` once, on a task of its own, when `delay` has passed.
  virtual void after(std::chrono::duration<double> delay, std::function<void()> work) = 0;

  // The steady clock, and the kit's tasks and sleeps.
  static std::shared_ptr<ReadTimer> system();
};

}  // namespace sorvenix::notes
