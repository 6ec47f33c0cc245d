// Refreshes: one-shot timers per plug-in, re-armed after each refresh and
// stretched threefold on battery, plus refreshes the user or a settings
// change asks for.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Localization/Localized.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

using platform::localization::localized;
namespace Protocol = kit::PluginProtocol;

// The first retry after a failed refresh waits this long; each further
// failure doubles it, up to the plug-in's interval.
constexpr double firstRetry = 60;

// Wall-clock time, because the value is kept in the saved state and compared again after a
// restart, where a steady clock's reading would mean nothing.
double secondsSince1970() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::duration durationOf(double value) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace

// Works from its arguments alone. With every = 600 on battery the interval is 1800; a last refresh
// 1000 s ago gives a delay of 800 and a leeway of 180. Battery and energy saving together still
// stretch it threefold, not ninefold.
PluginSupervisor::RefreshTiming PluginSupervisor::refreshTiming(std::int64_t every, std::optional<double> last,
                                                                double now, const kit::PowerParams& power,
                                                                int failures) {
  const double interval = static_cast<double>(every) * (power.onBattery || power.saveEnergy ? 3 : 1);
  RefreshTiming timing;
  // A plug-in that never refreshed is due at once, and so is an overdue one: the max keeps a past
  // deadline from giving a negative delay.
  timing.delay = last ? std::max(0.0, *last + interval - now) : 0;
  timing.leeway = std::max(1.0, std::trunc(interval / 10));
  timing.reason = last ? "schedule" : "start";
  if (failures > 0) {
    // Failures 1, 2 and 3 give 60, 120 and 240 s, capped at the interval, so a plug-in with an
    // interval of 45 s retries after 45 s. The exponent stops at 30 to keep the power finite
    // however long the failures go on.
    const double backoff = std::min(interval, firstRetry * std::exp2(std::min(failures - 1, 30)));
    timing.delay = std::max(timing.delay, backoff);
  }
  return timing;
}

// May be called again at any time, as setPower does: an enabled plug-in gets a newly computed
// timer in place of its old one, a disabled one loses its timer.
void PluginSupervisor::startRefreshing() {
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (!plugin.manifest.refresh) continue;
    if (plugin.enabled) {
      scheduleRefresh(plugin);
      continue;
    }
    // The token is taken out on the state queue and cancelled outside it. With no slot or no
    // timer, an empty token is cancelled instead.
    platform::TimerToken timer = core_.queue.sync([&] {
      PluginSlot* slot = core_.findSlot(plugin.id());
      if (!slot) return platform::TimerToken();
      return std::exchange(slot->refreshTimer, std::nullopt).value_or(platform::TimerToken());
    });
    timer.cancel();
  }
}

void PluginSupervisor::scheduleRefresh(const InstalledPlugin& plugin) {
  if (!plugin.manifest.refresh) return;
  const RefreshTiming timing = core_.queue.sync([&] {
    std::optional<double> last;
    if (core_.state.lastRefresh) {
      if (const auto found = core_.state.lastRefresh->find(plugin.id()); found != core_.state.lastRefresh->end()) {
        last = found->second;
      }
    }
    const PluginSlot* slot = core_.findSlot(plugin.id());
    return refreshTiming(plugin.manifest.refresh->every, last, secondsSince1970(), core_.power,
                         slot ? slot->refreshFailures : 0);
  });
  // The timer fires at its deadline; the leeway only says how late it may.
  platform::TimerToken timer =
      platform::globalQueue(platform::QoS::utility)
          .asyncAfter(durationOf(timing.delay), [weak = core_.alive, this, plugin, reason = timing.reason] {
            // The timer holds its own copy of the plug-in entry and only a weak hold on the host,
            // so it does nothing once the host is gone.
            if (const auto host = weak.lock()) refresh(plugin, reason, nullptr);
          });
  // The new timer takes the old one's place in one step, so a slot holds one timer at a time and
  // concurrent calls each cancel the one they replaced.
  platform::TimerToken replaced = core_.queue.sync(
      [&] { return std::exchange(core_.slot(plugin.id()).refreshTimer, timer).value_or(platform::TimerToken()); });
  replaced.cancel();
}

void PluginSupervisor::refresh(const InstalledPlugin& plugin, const std::string& reason, RefreshCompletion completion) {
  const std::string id = plugin.id();
  // Checked before the refreshing flag is set, so this return has no flag to clear.
  if (!services_.registry.missingSettings(id).empty()) {
    if (completion) {
      completion(kit::RPCError::invalidParams(
          localized("settings missing", "A plugin can't refresh: settings it requires aren't filled in")));
    }
    return;
  }
  // Tests and sets the flag in one step, so of two simultaneous callers only one sends a request.
  // The other's completion gets no error at once, without waiting for the refresh under way.
  const bool inFlight = core_.queue.sync([&] { return std::exchange(core_.slot(id).refreshing, true); });
  if (inFlight) {
    if (completion) completion(std::nullopt);
    return;
  }
  withRunning(plugin, [weak = core_.alive, this, plugin, reason, completion](std::shared_ptr<PluginProcess> process) {
    const auto host = weak.lock();
    if (!host) return;
    const std::string& id = plugin.id();
    if (!process) {
      // Without this, a failed start would leave the flag set and each later refresh would be
      // taken for one already in flight.
      core_.queue.sync([&] { core_.slot(id).refreshing = false; });
      if (completion) completion(kit::RPCError::closed());
      return;
    }
    core_.queue.sync([&] { core_.slot(id).lastUse = Clock::now(); });
    process->connection()->request(
        Protocol::refresh, kit::RefreshParams{reason},
        [weak, this, plugin, completion](const kit::Outcome& outcome) {
          const auto host = weak.lock();
          if (!host) return;
          const std::string& id = plugin.id();
          std::optional<kit::RPCError> error;
          if (!outcome.isSuccess()) error = outcome.error();
          // A fired timer's token stays in the slot, so `timed` says whether the plug-in is on a
          // schedule. startRefreshing empties it for a disabled plug-in, and an answer that
          // arrives after that arms nothing.
          const bool timed = core_.queue.sync([&] {
            PluginSlot& slot = core_.slot(id);
            slot.refreshing = false;
            slot.lastUse = Clock::now();
            if (!error) {
              if (!core_.state.lastRefresh) core_.state.lastRefresh.emplace();
              (*core_.state.lastRefresh)[id] = secondsSince1970();
              slot.refreshFailures = 0;
              core_.saveState();
            } else {
              ++slot.refreshFailures;
            }
            core_.dropCache(id);
            return slot.refreshTimer.has_value();
          });
          if (error) core_.writeLog(id + " couldn't refresh: " + error->message());
          if (completion) completion(error);
          if (core_.options.onPanelChange) core_.options.onPanelChange(id);
          scheduleIdleStop(plugin);
          // Comes after the state update because the timing is computed from lastRefresh and
          // refreshFailures. With an interval of 600 a success leads to a wait of 600 s; a first
          // failure of an overdue refresh leads to 60 s.
          if (timed) scheduleRefresh(plugin);
        },
        Protocol::HostTimeLimits::refresh);
  });
}

void PluginSupervisor::refreshNow(const std::string& id, RefreshCompletion completion) {
  // Disabled entries are passed over, so the first enabled entry with this id decides. An unknown
  // id, a disabled plug-in and one without a refresh all end in the same error below.
  for (const InstalledPlugin& plugin : *core_.plugins()) {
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

// Seconds since 1970 of the last successful refresh; failures don't move it. Nothing when none is
// recorded.
std::optional<double> PluginSupervisor::lastRefreshed(const std::string& id) const {
  return core_.queue.sync([&]() -> std::optional<double> {
    if (!core_.state.lastRefresh) return std::nullopt;
    const auto found = core_.state.lastRefresh->find(id);
    if (found == core_.state.lastRefresh->end()) return std::nullopt;
    return found->second;
  });
}

}  // namespace sorvenix::host
