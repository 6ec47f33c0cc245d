// PowerMonitor: the machine's power state and its changes.
//
// onBattery() and saveEnergy() read the state now (PowerSources.hpp). A
// monitor object follows onBattery and tells its owner: when UPower answers
// on the system bus, each of its notifications about its OnBattery property
// (a PropertiesChanged signal) makes the monitor read onBattery afresh and
// report it, changed or not; otherwise the monitor reads it every poll
// interval and reports it when it differs from the reading before. The
// first reading, the baseline for polling, is taken in the constructor. A bus
// that goes away turns the monitor to polling.
//
// Threads: the monitor's thread ("sorvenix.power") reads; onChange runs on
// the queue the owner chose, never on that thread, so it may block.
// Reports already queued when the monitor is destroyed still run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Bus/Power/PowerSources.hpp"

namespace sorvenix::platform {

namespace power_detail {
struct Core;
}

class PowerMonitor {
 public:
  // True when the machine draws its power from a battery now.
  static bool onBattery(const PowerSources& sources = {});

  // True when the machine is set to save energy now.
  static bool saveEnergy(const PowerSources& sources = {});

  // Starts following onBattery; reports go to onChange on queue.
  // When no thread can be started, the monitor stays inert: no reports,
  // no error.
  // Requires: queue outlives the monitor and the reports it queued.
  PowerMonitor(std::function<void(bool onBattery)> onChange, DispatchQueue& queue, PowerSources sources = {},
               std::chrono::steady_clock::duration pollInterval = std::chrono::seconds(30));

  // Stops following; waits for the monitor's thread (at most the time-out
  // of a bus call in progress, a few seconds).
  ~PowerMonitor();
  PowerMonitor(const PowerMonitor&) = delete;
  PowerMonitor& operator=(const PowerMonitor&) = delete;

 private:
  std::shared_ptr<power_detail::Core> core_;
};

}  // namespace sorvenix::platform
