// Refreshes: one-shot timers per plug-in, re-armed after each refresh and
// stretched threefold on battery, plus refreshes the user or a settings
// change asks for.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Localization/Localized.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

using platform::localization::localized;
namespace Protocol = kit::PluginProtocol;

// The first retry after a failed refresh waits this long; each further
// failure doubles it, up to the plug-in's interval.
constexpr double firstRetry = 60;

// Wall-clock time, because the last refresh is kept in the saved state and must still mean
// something after a restart, which a steady clock's value wouldn't.
double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::duration seconds(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

// Works on its arguments alone, so the timing can be reasoned about without a host. With every =
// 600 on battery, the interval is 1800; a refresh 1000 seconds ago gives a delay of 800 and a
// leeway of 180.
PluginHost::RefreshTiming PluginHost::refreshTiming(std::int64_t every, std::optional<double> last, double now,
                                                    const kit::PowerParams& power, int failures) {
  const double interval = static_cast<double>(every) * (power.onBattery || power.saveEnergy ? 3 : 1);
  RefreshTiming timing;
  // A plug-in that was never refreshed is due at once, and so is one that is overdue: the maximum
  // turns a negative remainder into 0.
  timing.delay = last ? std::max(0.0, *last + interval - now) : 0;
  timing.leeway = std::max(1.0, std::trunc(interval / 10));
  timing.reason = last ? "schedule" : "start";
  if (failures > 0) {
    // With an interval of 600, one failure waits 60 seconds, two 120, four 480, and five 600, as
    // 960 is over the interval. The exponent stops at 30 to keep the power bounded however long
    // the failures go on.
    const double backoff = std::min(interval, firstRetry * std::exp2(std::min(failures - 1, 30)));
    // The backoff can only lengthen the wait. It matters because a failure leaves the last refresh
    // time as it was, so the schedule alone would soon say 0 again and retry without a pause.
    timing.delay = std::max(timing.delay, backoff);
  }
  return timing;
}

void PluginHost::startRefreshing() {
  for (const InstalledPlugin& plugin : *plugins()) {
    if (!plugin.manifest.refresh) continue;
    if (plugin.enabled) {
      scheduleRefresh(plugin);
      continue;
    }
    // A plug-in that is now switched off loses its timer. Taking the entry out also tells a
    // refresh still under way not to arm another one, since it looks for that entry when it ends.
    // The token is cancelled outside the queue.
    platform::TimerToken timer = queue_.sync([&] {
      platform::TimerToken taken;
      if (const auto found = refreshTimers_.find(plugin.id()); found != refreshTimers_.end()) {
        taken = found->second;
        refreshTimers_.erase(found);
      }
      return taken;
    });
    timer.cancel();
  }
}

void PluginHost::scheduleRefresh(const InstalledPlugin& plugin) {
  if (!plugin.manifest.refresh) return;
  // Last refresh, failure count and power state are read together on the queue, so the timing
  // rests on one consistent set of values.
  const RefreshTiming timing = queue_.sync([&] {
    std::optional<double> last;
    if (state_.lastRefresh) {
      if (const auto found = state_.lastRefresh->find(plugin.id()); found != state_.lastRefresh->end()) {
        last = found->second;
      }
    }
    const auto failures = refreshFailures_.find(plugin.id());
    return refreshTiming(plugin.manifest.refresh->every, last, secondsSince1970(), power_,
                         failures == refreshFailures_.end() ? 0 : failures->second);
  });
  // The timer fires at its deadline; the leeway only says how late it may.
  platform::TimerToken timer = platform::globalQueue(platform::QoS::utility)
                                   .asyncAfter(seconds(timing.delay), [weak = weak_from_this(), plugin,
                                                                       reason = timing.reason] {
                                     if (const auto host = weak.lock()) host->refresh(plugin, reason, nullptr);
                                   });
  // There is one timer per plug-in: the new token takes the old one's place in a single step, and
  // the old one is then cancelled. For a first timer, the map hands back a default token.
  platform::TimerToken replaced = queue_.sync([&] { return std::exchange(refreshTimers_[plugin.id()], timer); });
  replaced.cancel();
}

// The completion may be empty, as it is for timers. Given one, it gets an error or nullopt for
// success.
void PluginHost::refresh(const InstalledPlugin& plugin, const std::string& reason, RefreshCompletion completion) {
  const std::string id = plugin.id();
  if (!missingSettings(id).empty()) {
    if (completion) {
      completion(kit::RPCError::invalidParams(
          localized("settings missing", "A plugin can't refresh: settings it requires aren't filled in")));
    }
    return;
  }
  // The insert is both test and claim: it fails if the id is already there, so two callers can't
  // both start a refresh. Each way out after this must erase the id again, or the plug-in would
  // never refresh again.
  const bool inFlight = queue_.sync([&] { return !refreshing_.insert(id).second; });
  if (inFlight) {
    // Joining a refresh already under way is reported as success straight away, without waiting
    // for its outcome.
    if (completion) completion(std::nullopt);
    return;
  }
  withRunning(plugin, [weak = weak_from_this(), plugin, reason, completion](std::shared_ptr<PluginProcess> process) {
    const auto host = weak.lock();
    if (!host) return;
    const std::string& id = plugin.id();
    if (!process) {
      host->queue_.sync([&] { host->refreshing_.erase(id); });
      if (completion) completion(kit::RPCError::closed());
      return;
    }
    host->queue_.sync([&] { host->lastUse_[id] = Clock::now(); });
    process->connection()->request(
        Protocol::refresh, kit::RefreshParams{reason},
        [weak, plugin, completion](const kit::Outcome& outcome) {
          const auto host = weak.lock();
          if (!host) return;
          const std::string& id = plugin.id();
          std::optional<kit::RPCError> error;
          if (!outcome.isSuccess()) error = outcome.error();
          // Everything the outcome changes is written in one step on the queue. Only a success
          // moves the last refresh time and clears the failures; a failure just adds to the count.
          const bool timed = host->queue_.sync([&] {
            host->refreshing_.erase(id);
            host->lastUse_[id] = Clock::now();
            if (!error) {
              if (!host->state_.lastRefresh) host->state_.lastRefresh.emplace();
              (*host->state_.lastRefresh)[id] = secondsSince1970();
              host->refreshFailures_.erase(id);
              host->saveState();
            } else {
              ++host->refreshFailures_[id];
            }
            // Cached results are dropped after a failure as well, since the plug-in may have
            // changed something before it failed.
            host->dropCache(id);
            // False when no timer is kept for the plug-in, for instance because it was switched
            // off meanwhile; the refresh then doesn't bring its schedule back.
            return host->refreshTimers_.contains(id);
          });
          if (error) host->writeLog(id + " couldn't refresh: " + error->message());
          if (completion) completion(error);
          if (host->onPanelChange) host->onPanelChange(id);
          host->scheduleIdleStop(plugin);
          // Comes after the state update, because scheduleRefresh reads the new refresh time and
          // failure count to work out the next delay.
          if (timed) host->scheduleRefresh(plugin);
        },
        Protocol::HostTimeLimits::refresh);
  });
}

// An unknown id, a switched-off plug-in and one without a refresh all end in the same error at the
// bottom.
void PluginHost::refreshNow(const std::string& id, RefreshCompletion completion) {
  for (const InstalledPlugin& plugin : *plugins()) {
    if (plugin.id() != id || !plugin.enabled) continue;
    if (plugin.manifest.refresh) {
      refresh(plugin, "user", std::move(completion));
      return;
    }
    break;
  }
  if (completion) {
    completion(kit::RPCError::invalidParams(
        localized("{0} doesn't refresh", "A refresh was asked of a plugin (its id) that has none", {id})));
  }
}

// Gives seconds since 1970, or nullopt if no refresh has succeeded yet; failed ones aren't
// recorded here.
std::optional<double> PluginHost::lastRefreshed(const std::string& id) const {
  return queue_.sync([&]() -> std::optional<double> {
    if (!state_.lastRefresh) return std::nullopt;
    const auto found = state_.lastRefresh->find(id);
    if (found == state_.lastRefresh->end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace sorvenix::host
