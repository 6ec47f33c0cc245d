// HostOptions: the tunables and callbacks of one plug-in host. PluginHost
// is one, so owners set them on the host itself; the host's services read
// them through HostCore.
//
// Threads: plain members, set by the owner right after the host is made and
// before it is used, then only read. The callbacks run on whatever thread
// their event arises on, never on the state queue; the owner handles its
// own thread needs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "plugin-host/FileAccessSeams.hpp"
#include "plugin-host/PluginLaunches.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::host {

struct HostOptions {
  // The bound on a plug-in's memory in a build without sanitizers: 1 GiB.
  static constexpr std::int64_t plainMaxPluginMemory = std::int64_t{1} << 30;
  // A sanitizer build leaves memory unbounded: its plug-ins reserve
  // terabytes of shadow memory, which the per-process limit of a machine
  // without delegated control groups counts as theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr std::int64_t defaultMaxPluginMemory = 0;
#else
  static constexpr std::int64_t defaultMaxPluginMemory = plainMaxPluginMemory;
#endif

  // ---- Tunables.
  double idleTimeout = 120;     // seconds idle before a plug-in is stopped
  double commandTimeout = 120;  // seconds
  std::int64_t maxBufferedChanges = 20'000;
  std::int64_t maxCachedQueries = 64;
  std::int64_t maxLaunchedPerPlugin = 4;  // programs at once; read, like the three below, at the first start
  bool validatesResults = true;
  double restartInterval = 60;      // seconds between restarts of a stopped indexer
  double settingsRefreshDelay = 2;  // seconds from the last settings change to its refresh
  // Seconds a plug-in has to answer "initialize".
  double initializeTimeout = 10;
  // The longest time-out of a "query", in seconds: a manifest's timeoutMs
  // above it is cut to it. An agent waits 30 s for any answer (its MCP call
  // ends then), so a plug-in's answer after that reaches no one.
  double longestQueryTimeout = 30;
  // Bounds on each plug-in that is not built in, together with everything
  // it starts (0: none; read at each start): processes and threads, and
  // bytes of memory (ProcessBounds.hpp).
  std::int64_t maxPluginProcesses = 256;
  std::int64_t maxPluginMemory = defaultMaxPluginMemory;
  // The sandbox launcher that plug-ins not built in start through; by
  // default sorvenix-sandbox beside the running program.
  std::string sandboxLauncher;
  // The owner takes in hand edits of state.json (PluginHost::takeInStateEdit):
  // until it has taken one in, the host saves nothing over it; what it
  // changed meanwhile is saved with the edit.
  bool takesInStateEdits = false;

  // ---- Callbacks.
  std::function<void(const std::string& id, const kit::ProgressParams&)> onProgress;
  std::function<void(const std::string& id)> onPanelChange;
  std::function<void(const std::string& id, const std::string& line)> trace;
  std::function<void(const std::string& id)> onItemsChange;
  std::function<void()> onUpdatesChange;
  // The MCP server offered to the programs plug-ins launch; a description
  // made for one launch (handle, plug-in id) takes its place when it gives
  // one. Both absent: no MCP server is offered.
  std::optional<kit::MCPServerSpec> sorvenixMCP;
  PluginLaunches::MCPForLaunch sorvenixMCPForLaunch;
  // Told the handle of each launched program that ended, on its exit queue.
  std::function<void(std::int64_t handle)> launchEnded;
  // The clock of the answer cache; null: the steady clock. Tests move it.
  std::function<std::chrono::steady_clock::time_point()> cacheClock;

  // ---- Neighbours of the file access (FileAccessSeams.hpp): the item
  // registry, sharing and running actions as it sees them, and where
  // deliveries to indexer feeds go. The host fills sharedItems when it is
  // made; a test may replace its members.
  SharedItemSource sharedItems;
  FileDeliverySink deliverFiles;
};

}  // namespace sorvenix::host
