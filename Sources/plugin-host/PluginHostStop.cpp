// Stopping plug-ins: on demand, all at once, and after they have been idle.
#include <algorithm>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-host/PluginHost.hpp"

namespace sorvenix::host {
namespace {

constexpr double stopGrace = 2;  // seconds between the end of "shutdown" and SIGKILL

// Keeps fractions down to the clock's tick, so 0.5 becomes 500 ms; a plain std::chrono::seconds
// would hold whole seconds only.
std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

void PluginHost::dropCache(const std::string& id) { cache_.erase(id); }

// Both erases must run, hence the sum of their counts and not a short-circuit "or". The callback
// comes after the queue block has returned, so a handler can call host methods that sync on queue_
// themselves, and it is left out when nothing was shown.
void PluginHost::clearPanelAndTell(const std::string& id) {
  const bool had = queue_.sync([&] { return (statuses_.erase(id) + progresses_.erase(id)) > 0; });
  if (had && onPanelChange) onPanelChange(id);
}

void PluginHost::stop(const std::string& id) { halt(id, std::nullopt); }

// Without idleFor the stop is unconditional. With it, a use more recent than idleFor or a run
// still open returns false and leaves everything as it was; an id with no recorded use counts as
// idle. For idleFor 60 s, a last use 20 s ago keeps the plug-in running.
bool PluginHost::halt(const std::string& id, std::optional<Clock::duration> idleFor) {
  struct Taken {
    std::shared_ptr<PluginProcess> process;
    std::vector<RunState> runs;
  };
  // The idle test and the removal share one queue block, so no change made on the queue can fall
  // between them. The process and runs are moved out and ended after the block, which keeps the
  // queue free meanwhile.
  std::optional<Taken> taken = queue_.sync([&]() -> std::optional<Taken> {
    if (idleFor) {
      const auto used = lastUse_.find(id);
      const bool recent = used != lastUse_.end() && Clock::now() - used->second < *idleFor;
      const bool busy = std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) { return run.second.pluginId == id; });
      if (recent || busy) return std::nullopt;
    }
    dropCache(id);
    Taken stopping;
    if (const auto found = running_.find(id); found != running_.end()) {
      stopping.process = std::move(found->second);
      running_.erase(found);
    }
    stopping.runs = takeRuns(id, std::nullopt);
    return stopping;
  });
  if (!taken) return false;
  endLaunched(id, std::move(taken->runs));
  if (taken->process) taken->process->stop(stopGrace);
  clearPanelAndTell(id);
  return true;
}

bool PluginHost::stopAll(double wait) {
  // Nothing may wait for the delayed save when the host goes away.
  registry_->save();
  const auto processes = queue_.sync([&] { return running_; });
  for (const auto& [id, process] : processes) {
    endLaunched(id);
    process->stop(stopGrace);
    clearPanelAndTell(id);
  }
  if (wait <= 0) return true;
  // One deadline serves all processes. With a wait of 5 s, if the first takes 3 s the next has 2 s
  // left, and once the time is used up the rest is clamped to zero. The first process that fails
  // to exit in time ends the check with false.
  const auto deadline = Clock::now() + seconds(wait);
  return std::all_of(processes.begin(), processes.end(), [&](const auto& entry) {
    return entry.second->waitForExit(std::max(Clock::duration::zero(), deadline - Clock::now()));
  });
}

// Indexers and item providers are exempt from idle stops. The timeout is read once and used both
// as the delay and as the idle limit, so a later change of idleTimeout leaves this timer alone.
// The weak pointer keeps a pending timer from prolonging the host's life.
void PluginHost::scheduleIdleStop(const InstalledPlugin& plugin) {
  if (plugin.manifest.indexer || plugin.manifest.providesItems()) return;
  const double timeout = idleTimeout;
  platform::globalQueue(platform::QoS::defaultQoS)
      .asyncAfter(seconds(timeout), [weak = weak_from_this(), id = plugin.id(), timeout] {
        if (const auto host = weak.lock()) host->halt(id, seconds(timeout));
      });
}

}  // namespace sorvenix::host
