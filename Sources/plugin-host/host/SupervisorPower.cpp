// The power state and what follows from it.
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

namespace Protocol = kit::PluginProtocol;

namespace {

// Seconds the plug-in file watcher gathers events in a power state.
double watcherLatency(const kit::PowerParams& power) { return power.saveEnergy ? 5.0 : 1.0; }

}  // namespace

// The new state and the list of who must hear of it are taken in one step on the state queue; the
// notifications go out after it. An equal state returns early, so a repeated call tells no plug-in
// and re-arms no timer.
void PluginSupervisor::setPower(const kit::PowerParams& next) {
  struct Applied {
    bool changed = false;
    std::shared_ptr<PluginFileWatcher> watcher;
    std::vector<std::shared_ptr<PluginProcess>> processes;
  };
  Applied applied = core_.queue.sync([&] {
    Applied a;
    if (next == core_.power) return a;
    core_.power = next;
    a.changed = true;
    a.watcher = services_.feeds.watcherOnQueue();
    // The shared pointers copied here keep each process object valid for the loop below, even if
    // its slot lets go of it meanwhile.
    for (const auto& [id, slot] : core_.slots) {
      if (auto process = slot.liveProcess()) a.processes.push_back(std::move(process));
    }
    return a;
  });
  if (!applied.changed) return;
  if (applied.watcher) applied.watcher->setLatency(watcherLatency(next));
  for (const auto& process : applied.processes) {
    if (process->capabilities().contains(std::string(Protocol::PluginCapability::powerChanged)))
      process->connection()->notify(Protocol::powerChanged, next);
  }
  // Refresh intervals depend on the power state, so the timers are armed anew: a plug-in with an
  // interval of 600 s waits 1800 s on battery and 600 s again on mains, counted from its last
  // refresh.
  if (!next.onBattery) services_.feeds.deliverHeld();
  startRefreshing();
}

void PluginSupervisor::monitorPower(platform::PowerSources sources, std::chrono::steady_clock::duration pollInterval) {
  // The present state is read before `sources` is moved into the monitor, and saveEnergy is
  // carried over because the monitor reports only the battery.
  setPower({platform::PowerMonitor::onBattery(sources), power().saveEnergy});
  auto monitor = std::make_unique<platform::PowerMonitor>(
      [weak = core_.alive, this](bool onBattery) {
        if (const auto host = weak.lock()) setPower({onBattery, power().saveEnergy});
      },
      platform::globalQueue(platform::QoS::utility), std::move(sources), pollInterval);
  // The one replaced stops outside the state queue.
  core_.queue.sync([&] { std::swap(monitor, powerMonitor_); });
}

}  // namespace sorvenix::host
