// PluginSlot: everything the host keeps of one plug-in id beyond its
// manifest and its saved state: the process serving it and the starts
// waiting for one, when it was last used and started, its panel, its cached
// answers, the queries waiting for partial results, its action runs, its
// refresh timer and failures, the debouncer of settings refreshes and the
// file-feed outbox held for it. The slot table (HostCore) makes a slot on
// first need and keeps it for the host's life.
//
// Stopping a plug-in ends the slot's process part in one call
// (endProcess); what outlives a process (last use and start, refresh
// timer, failures, outbox, debouncer) stays for the next.
//
// Threads: a plain record, confined to the state queue "sorvenix.plugins"
// like the rest of the plug-in state.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/TimerService.hpp"
#include "SorvenixCore/support/Debouncer.hpp"
#include "plugin-host/ActionRecords.hpp"
#include "plugin-host/PendingFeed.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

// A query waiting for partial results (PluginQueries.hpp).
struct PartialWait;

struct PluginSlot {
  using Clock = std::chrono::steady_clock;
  // What withRunning calls with the live process, or with null after a
  // failed start.
  using RunningBody = std::function<void(std::shared_ptr<PluginProcess> process)>;

  // One answer kept for the seconds its plug-in allows: addressed, not
  // yet shaped.
  struct CachedAnswer {
    std::vector<kit::ResultItem> items;
    Clock::time_point expires;
  };

  // ---- The current process and what ends with it.
  std::shared_ptr<PluginProcess> process;       // null: none; may have exited
  std::optional<std::string> startedFrom;       // identity() of the executable at its start
  std::map<std::string, CachedAnswer> answers;  // cache key → answer
  std::optional<kit::StatusParams> status;
  std::optional<kit::ProgressParams> progress;
  std::map<std::int64_t, RunState> runs;  // run id → action run

  // ---- Across processes.
  std::optional<std::vector<RunningBody>> waiters;     // present while a start is under way
  std::vector<std::shared_ptr<PartialWait>> partials;  // until each one's reply
  std::optional<Clock::time_point> lastUse;
  std::optional<Clock::time_point> lastStart;
  std::optional<platform::TimerToken> refreshTimer;  // present while refreshes are timed
  bool refreshing = false;                           // a refresh is in flight
  int refreshFailures = 0;                           // failed refreshes in a row
  std::shared_ptr<core::Debouncer> settingsRefresh;
  std::optional<PendingFeed> outbox;  // deliveries held back

  // The process when it has not exited.
  std::shared_ptr<PluginProcess> liveProcess() const { return process && !process->exited() ? process : nullptr; }

  // Removes and returns the runs (with `sentTo`, only those sent to that
  // process), in run order.
  std::vector<RunState> takeRuns(const std::optional<std::weak_ptr<PluginProcess>>& sentTo);

  // A stop: takes the process and every run, and drops the answers; the
  // caller ends both off the queue.
  struct Ended {
    std::shared_ptr<PluginProcess> process;
    std::vector<RunState> runs;
  };
  Ended endProcess();
};

}  // namespace sorvenix::host
