// Daemon: the application's part on Linux, without a window. It runs as one
// application (DaemonOptions::app) and keeps, in that application's data
// folder ($XDG_DATA_HOME/<name>, app::AppHome), its index file, the plug-ins
// folder, agent.sock and the instance lock.
//
// start() brings up, in this order:
//   1. the index: loaded, or empty with its scan to come (app::AppIndex);
//   2. the plug-in host over the built-in plug-ins beside the program and
//      the installed ones;
//   3. the agent service, with its policy from the application's settings
//      suite (AgentPolicy.hpp), the ranking of index mode (app::AppRanking)
//      and the host behind it, and the MCP server
//      the host offers to the programs plug-ins launch: with this, all the
//      host reads is set before anything can start a plug-in;
//   4. the session bus service of the application's id, which hears the
//      plugins-changed notification of `plugin install` and then reloads
//      the host and starts what the reload enabled (no bus: logged, and the
//      daemon runs without activation and reloads);
//   5. agent.sock;
//   6. for an application other than the default one, its D-Bus service
//      file (ServiceFile.hpp); the bus name, so that activations reach this
//      process;
// and laterStart after that:
//   7. power monitoring and the indexers (with item providers) over the
//      home folder;
//   8. the scan, when one is needed, and the watcher;
//   9. a look at the host's state.json every stateLook: a hand edit (a
//      switch, a keyword, a setting, a secret) is taken in through the
//      host's operations (PluginHost::takeInStateEdit), and before every
//      reload too.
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
#include "Platform/Files/FileIdentity.hpp"
#include "agent/AgentService.hpp"
#include "agent/AgentSocketServer.hpp"
#include "app/AppHome.hpp"
#include "app/AppIndex.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/PluginHost.hpp"
#include "sorvenixd/DaemonOptions.hpp"
#include "sorvenixd/InstanceLock.hpp"
#include "sorvenixd/LaunchTokens.hpp"

namespace sorvenix::daemon {

class Daemon {
 public:
  // How long after the bus name steps 7 to 9 wait.
  static constexpr std::chrono::milliseconds laterStart{500};
  // How often state.json is looked at.
  static constexpr std::chrono::milliseconds stateLook{1000};

  // Errors: throws std::system_error when agent.sock cannot be made; what
  // was started by then is left to the process's end.
  static std::unique_ptr<Daemon> start(DaemonOptions options, InstanceLock lock);

  // Waits for a reload under way and lets none begin after it, removes
  // agent.sock and closes the agents' connections, stops the plug-ins
  // (waiting a few seconds for them to exit), stops the watcher and saves
  // the index, lets go of the bus name and empties the lock file (the lock
  // stays). The process is left to end.
  void stop();

 private:
  Daemon(DaemonOptions options, InstanceLock lock)
      : options_(std::move(options)), home_(options_.app), lock_(std::move(lock)) {}

  void startPlugins();
  void startAgents();
  void startBus();
  void listen();
  // Queues a reload unless one is queued and has not begun yet: a burst of
  // notifications makes one reload, not one each.
  void queueReload();
  // On the reload queue.
  void startWatching();
  void reloadPlugins();
  void watchState();
  void takeInStateEdit();

  const DaemonOptions options_;
  const app::AppHome home_;
  InstanceLock lock_;
  std::shared_ptr<app::AppIndex> index_;
  std::unique_ptr<platform::ApplicationService> bus_;  // absent without a session bus
  platform::SerialQueue reloads_{"sorvenixd.reload"};
  std::atomic<bool> reloadQueued_{false};
  bool stopping_ = false;                   // on reloads_: no reload or later start begins once set
  std::shared_ptr<host::PluginHost> host_;  // set on reloads_, before any reload is queued behind it
  const std::string statePath_ = host::hostStatePath(home_.pluginsFolder());
  std::optional<platform::files::FileIdentity> stateSeen_;   // on reloads_: at the last look
  std::optional<platform::files::FileIdentity> stateAsked_;  // on reloads_: when the host was last asked
  std::shared_ptr<agent::AgentService> service_;
  std::shared_ptr<LaunchTokens> launchTokens_;
  std::shared_ptr<agent::AgentSocketServer> server_;
};

}  // namespace sorvenix::daemon
