// PluginSupervisor: the host's service over plug-in processes: starting one
// on demand (signature check, spawn through the sandbox launcher unless
// built in, the host's handlers, "initialize") and forgetting it when it
// exits (SupervisorStart.cpp); stops, stops of all and idle stops
// (SupervisorStop.cpp); timed, user and settings refreshes
// (SupervisorRefresh.cpp); the power state (SupervisorPower.cpp).
//
// Threads: calls come from any thread but the state queue, which they enter
// with synchronous hops (HostCore.hpp). Starts run on the global queue of
// user-initiated quality, one per plug-in at a time; exits are handled on
// the state queue and then on the global queue of default quality; refresh
// timers and idle checks fire on global queues. The power monitor is
// confined to the state queue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "Platform/Bus/Power/PowerMonitor.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-host/host/LogRateLimit.hpp"
#include "plugin-host/host/PluginSlot.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::host {

class PluginSupervisor {
 public:
  using RunningBody = PluginSlot::RunningBody;
  using RefreshCompletion = std::function<void(std::optional<kit::RPCError> error)>;

  PluginSupervisor(HostCore& core, const HostServices& services);
  ~PluginSupervisor();
  PluginSupervisor(const PluginSupervisor&) = delete;
  PluginSupervisor& operator=(const PluginSupervisor&) = delete;

  // ---- Processes.

  // Whether a live process serves `id`.
  bool isRunning(const std::string& id) const;

  // Calls `body` with the plug-in's live process, starting one first when
  // needed: on the caller's thread when one runs, else on the start thread
  // once the start under way ends, with null when it failed. One start per
  // plug-in at a time; later callers wait for it, in the order they asked.
  void withRunning(const InstalledPlugin& plugin, RunningBody body);

  // withRunning's two halves, for a caller that folds the first into a hop
  // of its own. On the state queue, for a slot without a live process:
  // files `body` among the waiters of the start and moves the exited
  // process into `exited`, to be let go off the queue; whether the caller
  // is the first and must begin the start with beginStart, off the queue.
  static bool fileWaiter(PluginSlot& slot, RunningBody body, std::shared_ptr<PluginProcess>& exited);
  void beginStart(const InstalledPlugin& plugin);

  // Ends `id`'s launched programs and action runs (endLaunched), stops its
  // process when one runs ("shutdown", then SIGKILL 2 s after it ends
  // unless exited) and clears its panel; forgets it at once.
  void stop(const std::string& id);

  // Saves the item registry, then stops every running plug-in as stop() does,
  // except that the table keeps each until it exits. With
  // `wait` > 0 waits up to that many seconds for all of them to exit and
  // tells whether they did; with 0 returns at once (true).
  bool stopAll(double wait);

  // Arms one idle check `idleTimeout` seconds from now: unless used
  // meanwhile or running an action then, the plug-in is stopped. Indexers
  // and item providers are never stopped as idle.
  void scheduleIdleStop(const InstalledPlugin& plugin);

  // Sends plug-in `id` the notification `method` with `params`, starting
  // the plug-in when it does not run, straight on its connection (past the
  // outbox and the battery rule); a file-feed method drops its cached
  // answers first. Blocks until the notification is written or the start
  // failed. False for an id that is not installed or a plug-in that cannot
  // start.
  bool debugNotify(const std::string& id, std::string_view method, const boost::json::value& params);

  // ---- Refresh.

  // When the next timed refresh falls and with what reason.
  struct RefreshTiming {
    double delay = 0;    // seconds from now
    double leeway = 1;   // seconds the timer may fire late
    std::string reason;  // "start" without a last refresh, else "schedule"
    friend bool operator==(const RefreshTiming&, const RefreshTiming&) = default;
  };
  // `every`: the manifest's seconds; `last`: the last successful refresh
  // (seconds since 1970); `now` likewise; `failures`: refreshes failed in a
  // row since it, which push the delay out to 60, 120, 240 ... seconds, at
  // most the interval.
  static RefreshTiming refreshTiming(std::int64_t every, std::optional<double> last, double now,
                                     const kit::PowerParams& power, int failures);

  // Arms the refresh timer of every enabled plug-in with a refresh section
  // and disarms those of plug-ins switched off.
  void startRefreshing();

  // Asks the plug-in to refresh ("refresh", 120 s), starting it when
  // needed; `completion` (may be null) gets the error or nothing.
  void refresh(const InstalledPlugin& plugin, const std::string& reason, RefreshCompletion completion);

  // The refresh a user asks for: only for an enabled plug-in that refreshes.
  void refreshNow(const std::string& id, RefreshCompletion completion);

  // The last successful refresh of `id`, seconds since 1970.
  std::optional<double> lastRefreshed(const std::string& id) const;

  // ---- Power.

  // The power state told to plug-ins.
  kit::PowerParams power() const;

  // Stores a new power state and applies it, when it differs from the
  // current one: the watcher's latency (5 s saving energy, else 1 s),
  // "power.changed" to plug-ins that declared it, held outboxes delivered
  // when leaving battery, refresh timers re-armed.
  void setPower(const kit::PowerParams& power);

  // Takes onBattery from the machine now and whenever it changes.
  // `sources` and `pollInterval`: where and how often to read it without a
  // bus (tests point it at a fake tree).
  void monitorPower(platform::PowerSources sources, std::chrono::steady_clock::duration pollInterval);

 private:
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<PluginProcess> start(const InstalledPlugin& plugin);
  void startPath(const InstalledPlugin& plugin);
  std::optional<PluginProcess::Launch> launchOf(const InstalledPlugin& plugin, int executableFd);
  bool initialize(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin);
  // Installs the host's handlers on a new connection, its own and those of
  // the other services.
  void serveHost(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin);
  void forgetOnExit(const std::shared_ptr<PluginProcess>& process, const std::string& id);
  // Stops `id` as stop() does. With `idleFor`, only when it was not used
  // for that long and runs no action, decided in the same hop that takes its
  // process, so no run can begin in between; whether it stopped.
  bool halt(const std::string& id, std::optional<Clock::duration> idleFor);
  // Clears the status and progress of `id` on the state queue; whether it
  // had either. Then tells onPanelChange, off the queue.
  void clearPanelAndTell(const std::string& id);
  void scheduleRefresh(const InstalledPlugin& plugin);

  HostCore& core_;
  const HostServices services_;
  std::unique_ptr<platform::PowerMonitor> powerMonitor_;  // confined to the state queue
  LogRateLimit logLimit_;  // the plug-ins' "log" messages
};

}  // namespace sorvenix::host
