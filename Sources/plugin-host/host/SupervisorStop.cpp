// Stopping plug-ins: on demand, all at once, and after they have been idle.
#include <algorithm>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"

namespace sorvenix::host {
namespace {

constexpr double stopGrace = 2;  // seconds between the end of "shutdown" and SIGKILL

// The cast truncates to whole clock ticks, so fractions of a second survive: 0.5 becomes half a
// second, not zero.
std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

// Clears the slot's status and progress on the queue, but calls onPanelChange after the block has
// returned, so the callback does not run inside it. A second call finds both empty and stays
// silent.
void PluginSupervisor::clearPanelAndTell(const std::string& id) {
  const bool had = core_.queue.sync([&] {
    PluginSlot* slot = core_.findSlot(id);
    if (!slot || (!slot->status && !slot->progress)) return false;
    slot->status.reset();
    slot->progress.reset();
    return true;
  });
  if (had && core_.options.onPanelChange) core_.options.onPanelChange(id);
}

void PluginSupervisor::stop(const std::string& id) { halt(id, std::nullopt); }

// Returns false only when idleFor is given and the plug-in is recent or busy. An unknown id yields
// an empty Ended instead of nullopt, so its launched actions are still ended and the result is
// true.
bool PluginSupervisor::halt(const std::string& id, std::optional<Clock::duration> idleFor) {
  std::optional<PluginSlot::Ended> taken = core_.queue.sync([&]() -> std::optional<PluginSlot::Ended> {
    PluginSlot* slot = core_.findSlot(id);
    if (!slot) return PluginSlot::Ended{};
    if (idleFor) {
      const bool recent = slot->lastUse && Clock::now() - *slot->lastUse < *idleFor;
      const bool busy = !slot->runs.empty();
      if (recent || busy) return std::nullopt;
    }
    // Taken in the same queue block as the idle test; in a block of its own, a run could start
    // between the two.
    return slot->endProcess();
  });
  if (!taken) return false;
  services_.actions.endLaunched(id, std::move(taken->runs));
  if (taken->process) taken->process->stop(stopGrace);
  clearPanelAndTell(id);
  return true;
}

bool PluginSupervisor::stopAll(double wait) {
  // Nothing may wait for the delayed save when the host goes away.
  services_.items.itemRegistry()->save();
  // The copied shared_ptrs keep each process object alive for the stops and waits below, which run
  // outside the queue.
  const auto processes = core_.queue.sync([&] {
    std::map<std::string, std::shared_ptr<PluginProcess>> running;
    for (const auto& [id, slot] : core_.slots) {
      if (slot.process) running.emplace(id, slot.process);
    }
    return running;
  });
  for (const auto& [id, process] : processes) {
    services_.actions.endLaunched(id);
    process->stop(stopGrace);
    clearPanelAndTell(id);
  }
  if (wait <= 0) return true;
  // One deadline covers all processes: with wait 5, if the first takes 3 seconds, the next has 2
  // left. Once it has passed, the remaining time is clamped to zero. The first process that fails
  // to exit ends the check with false.
  const auto deadline = Clock::now() + seconds(wait);
  return std::all_of(processes.begin(), processes.end(), [&](const auto& entry) {
    return entry.second->waitForExit(std::max(Clock::duration::zero(), deadline - Clock::now()));
  });
}

void PluginSupervisor::scheduleIdleStop(const InstalledPlugin& plugin) {
  if (plugin.manifest.indexer || plugin.manifest.providesItems()) return;
  const double timeout = core_.options.idleTimeout;
  platform::globalQueue(platform::QoS::defaultQoS)
      .asyncAfter(seconds(timeout), [weak = core_.alive, this, id = plugin.id(), timeout] {
        // The lock comes before any use of this, which the timer may outlive. A use after
        // scheduling makes halt() refuse, and this timer does not try again.
        if (const auto host = weak.lock()) halt(id, seconds(timeout));
      });
}

}  // namespace sorvenix::host
