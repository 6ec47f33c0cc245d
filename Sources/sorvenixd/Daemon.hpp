// Daemon: the application's part on Linux, without a window. It runs as one
// application (DaemonOptions::app) and keeps, in that application's data
// folder ($XDG_DATA_HOME/<name>, app::AppHome), its index file, the plug-ins
// folder, agent.sock and the instance lock.
//
// start() brings up, in this order:
//   1. the index: loaded, or empty with its scan to come (app/AppIndex.hpp);
//   2. the session bus service of the application's id, which hears the
//      plugins-changed notification of `plugin install` (no bus: logged,
//      and the daemon runs without activation and reloads);
//   3. the plug-in host over the built-in plug-ins beside the program and
//      the installed ones; each plugins-changed notification reloads it
//      and starts what the reload enabled;
//   4. the agent service, with its policy from the application's defaults
//      suite (AgentPolicy.hpp) and the host behind it, on agent.sock;
//   5. the bus name, so that activations reach this process;
// and laterStart after that:
//   6. power monitoring and the indexers (with item providers) over the
//      home folder;
//   7. the scan, when one is needed, and the watcher.
// An agent that activated the daemon asks at once; what 6 and 7 start
// (plug-in signatures hashed, their processes loaded, the watcher's
// catch-up) would take the processors from its first answer. A plug-in
// asked meanwhile starts on that first use, as plug-ins do.
//
// Ownership: the daemon owns all of these and lives until the process ends.
// Threads: start() once, from the main thread; stop() once, from any thread
// (the signal thread). Reloads and the later start run one at a time on
// "sorvenixd.reload"; after stop() neither runs any more. A plugins-changed
// notification while a reload is queued and not begun adds none.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Bus/ApplicationService.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "agent/AgentService.hpp"
#include "agent/AgentSocketServer.hpp"
#include "plugin-host/PluginHost.hpp"
#include "app/AppIndex.hpp"
#include "sorvenixd/DaemonOptions.hpp"
#include "sorvenixd/InstanceLock.hpp"
#include "sorvenixd/LaunchTokens.hpp"

namespace sorvenix::daemon {

class Daemon {
 public:
  // How long after the bus name steps 6 and 7 wait.
  static constexpr std::chrono::milliseconds laterStart{500};

  // Errors: throws std::system_error when agent.sock cannot be made; what
  // was started by then is left to the process's end.
  static std::unique_ptr<Daemon> start(DaemonOptions options, InstanceLock lock);

  // Waits for a reload under way and lets none begin after it, removes
  // agent.sock and closes the agents' connections, stops the plug-ins
  // (waiting a few seconds for them to exit), stops the watcher and saves
  // the index, then lets go of the bus name. The process is left to end.
  void stop();

 private:
  Daemon(DaemonOptions options, InstanceLock lock) : options_(std::move(options)), lock_(std::move(lock)) {}

  void startBus();
  void startPlugins();
  void startAgents();
  // Queues a reload unless one is queued and has not begun yet: a burst of
  // notifications makes one reload, not one each.
  void queueReload();
  // On the reload queue.
  void startWatching();
  void reloadPlugins();

  const DaemonOptions options_;
  InstanceLock lock_;
  std::shared_ptr<app::AppIndex> index_;
  std::unique_ptr<platform::ApplicationService> bus_;  // absent without a session bus
  platform::SerialQueue reloads_{"sorvenixd.reload"};
  std::atomic<bool> reloadQueued_{false};
  bool stopping_ = false;                   // on reloads_: no reload or later start begins once set
  std::shared_ptr<host::PluginHost> host_;  // set on reloads_, before any reload is queued behind it
  std::shared_ptr<agent::AgentService> service_;
  std::shared_ptr<LaunchTokens> launchTokens_;
  std::shared_ptr<agent::AgentSocketServer> server_;
};

}  // namespace sorvenix::daemon
