// The programs plug-ins launch, where they may work, and the end of
// everything a plug-in has going: its action runs and its programs.
#include <algorithm>

#include "SorvenixCore/support/PrivatePlaces.hpp"
#include "plugin-host/BundleFolders.hpp"
#include "plugin-host/PluginOrigins.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginRegistry.hpp"

namespace sorvenix::host {

// The runs are taken out of the slot on the queue, but ended after that block has returned, so
// their callbacks don't run inside it. Without a slot the launched programs are still ended.
void PluginActions::endLaunched(const std::string& id) {
  endLaunched(id, core_.queue.sync([&] {
    PluginSlot* slot = core_.findSlot(id);
    return slot ? slot->takeRuns(std::nullopt) : std::vector<RunState>{};
  }));
}

// For a caller that has already taken the runs from the slot. The programs are told to end before
// any run hears that it is closed.
void PluginActions::endLaunched(const std::string& id, std::vector<RunState> runs) {
  launches()->end(id);
  closeRuns(runs);
}

// The list is not emptied, so a second pass over it would call each callback again.
void PluginActions::closeRuns(std::vector<RunState>& runs) {
  for (RunState& run : runs) {
    if (run.ui.finished) run.ui.finished(kit::RPCError::closed());
  }
}

std::vector<PluginLaunches::Launchable> PluginActions::launchables(const std::string& id) const {
  const std::optional<InstalledPlugin> found = core_.plugin(id);
  if (!found) return {};
  return launches()->launchables(found->manifest);
}

// Made on first use; concurrent callers wait for the one making it. If the making throws, the next
// call tries again.
std::shared_ptr<PluginLaunches> PluginActions::launches() const {
  std::call_once(launchesMade_, [this] {
    PluginLaunches::Options options;
    // Clamped in 64 bits before narrowing, so a large value can't wrap: 4294967299 becomes
    // 1048576, not 3, and -5 becomes 0.
    options.maxLaunchedPerPlugin =
        static_cast<int>(std::clamp<std::int64_t>(core_.options.maxLaunchedPerPlugin, 0, 1 << 20));
    options.log = [weak = core_.alive, this](const std::string& id, const std::string& line) {
      if (const auto host = weak.lock()) core_.writeLog(maskedFor(id, line));
    };
    // Once the host is gone the answer is no.
    options.mayWorkIn = [weak = core_.alive, this](const std::string& id, const std::string& folder) {
      const auto host = weak.lock();
      return host && mayLaunchIn(id, folder);
    };
    options.cameFrom = [directory = core_.directory](const std::string& id) {
      return PluginOrigins::recorded(directory, id);
    };
    auto made = PluginLaunches::make(std::move(options));
    made->setSorvenixMCP(core_.options.sorvenixMCP);
    made->setSorvenixMCPForLaunch(core_.options.sorvenixMCPForLaunch);
    made->setLaunchEnded(core_.options.launchEnded);
    // Stored only after the setters have run, so no caller gets it half set up.
    launches_ = std::move(made);
  });
  return launches_;
}

// The masker is copied under the lock and called outside it, so it may itself call
// rememberMasker() without a deadlock. With none remembered, the registry's secret values are
// masked instead.
std::string PluginActions::maskedFor(const std::string& id, std::string line) const {
  std::function<std::string(std::string)> mask;
  {
    std::lock_guard guard(maskersMutex_);
    if (const auto found = maskers_.find(id); found != maskers_.end()) mask = found->second;
  }
  return mask ? mask(std::move(line)) : maskSecrets(std::move(line), services_.registry.secretValues(id));
}

void PluginActions::rememberMasker(const std::string& id, std::function<std::string(std::string)> masker) {
  std::lock_guard guard(maskersMutex_);
  maskers_[id] = std::move(masker);
}

// Refusals come before the plug-in's roots are looked at: with plug-ins in /p and a root of /, the
// folder /p/x is still refused.
bool PluginActions::mayLaunchIn(const std::string& id, const std::string& folder) const {
  const std::optional<InstalledPlugin> found = core_.plugin(id);
  // Whatever lies in these a plug-in can write or ship: the containers,
  // the plug-ins folders of every application (in the private places),
  // this host's own.
  if (!found || liesInPluginBundle(folder) || core::PrivatePlaces::hold(folder)) return false;
  std::vector<std::string> shipped = {PluginFileAccess::resolvePath(core_.directory)};
  if (core_.builtIn) shipped.push_back(PluginFileAccess::resolvePath(core_.builtIn->bundles));
  for (const std::string& place : shipped) {
    if (PluginFileAccess::covers(place, folder)) return false;
  }
  return core_.files->allows(folder, services_.registry.roots(found->manifest));
}

}  // namespace sorvenix::host
