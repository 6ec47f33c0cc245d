// Commands, panels, and everything a plug-in has going that ends with it:
// its action runs and the programs launched for it.
#include <algorithm>

#include "Platform/Localization/Localized.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;
using platform::localization::localized;

// A manifest without a command list declares nothing, so every command is refused for it. Ids are
// compared exactly.
bool declares(const PluginManifest& manifest, const std::string& command) {
  if (!manifest.commands) return false;
  return std::any_of(manifest.commands->begin(), manifest.commands->end(),
                     [&](const PluginManifest::Command& declared) { return declared.id == command; });
}

}  // namespace

// The answer comes through completion: an error at once if the plug-in is unknown, switched off or
// doesn't declare the command, otherwise once the process has replied. The checks come before
// withRunning, so a refused command doesn't start a process.
void PluginHost::runCommand(const std::string& command, const std::string& id, CommandCompletion completion) {
  const std::optional<InstalledPlugin> found = plugin(id);
  if (!found || !found->enabled) {
    return completion(kit::RPCError::invalidParams(localized(
        "no enabled plugin {0}", "A plugin (its id) was asked for that isn't installed or is switched off", {id})));
  }
  if (!declares(found->manifest, command)) {
    return completion(kit::RPCError::invalidParams(localized(
        "{0} has no command {1}", "A plugin (its id) was asked to run a command (its id) it doesn't declare",
        {id, command})));
  }
  // The callback owns copies of the plug-in and the completion, since the locals here may be gone
  // by the time a process is ready. It holds the host weakly, so waiting for a process doesn't
  // keep the host alive.
  withRunning(*found, [weak = weak_from_this(), plugin = *found, command, completion](
                          std::shared_ptr<PluginProcess> process) {
    const auto host = weak.lock();
    if (!host) return;
    if (!process) return completion(kit::RPCError::closed());
    // Captures the plug-in by reference, which is fine only because it is called right here and
    // not stored. lastUse_ is touched on queue_, like the host's other shared state.
    const auto used = [host, &plugin] { host->queue_.sync([&] { host->lastUse_[plugin.id()] = Clock::now(); }); };
    used();
    process->connection()->request(
        Protocol::commandRun, kit::CommandRunParams{command},
        [weak = std::weak_ptr<PluginHost>(host), plugin, completion](const kit::Outcome& outcome) {
          if (!outcome.isSuccess()) {
            completion(outcome.error());
          } else {
            // The command has already succeeded by now. A reply that can't be decoded is therefore
            // a success without a message, not an error.
            std::optional<std::string> message;
            try {
              message = outcome.value<kit::CommandRunResult>().message;
            } catch (const kit::RPCError&) {
            }
            completion(message);
          }
          // Use is stamped a second time when the reply arrives, so a command that ran for minutes
          // counts as used at its end and not at its start. The stamp has to come before
          // scheduleIdleStop.
          if (const auto host = weak.lock()) {
            host->queue_.sync([&] { host->lastUse_[plugin.id()] = Clock::now(); });
            host->scheduleIdleStop(plugin);
          }
        },
        kit::RPCConnection::Seconds(host->commandTimeout));
  });
}

// Status and progress are read in one pass on the queue, so they belong to the same moment. A
// plug-in that has set neither gets a default Panel.
PluginHost::Panel PluginHost::panel(const std::string& id) const {
  return queue_.sync([&] {
    Panel panel;
    if (const auto status = statuses_.find(id); status != statuses_.end()) panel.status = status->second;
    if (const auto progress = progresses_.find(id); progress != progresses_.end()) panel.progress = progress->second;
    return panel;
  });
}

// Gets the process running ahead of a command, for enabled plug-ins that declare at least one. A
// failed start is passed over silently, since nobody waits for a result here. The idle stop is
// scheduled at once, in case no command follows.
void PluginHost::showingPanel(const std::string& id) {
  const std::optional<InstalledPlugin> found = plugin(id);
  if (!found || !found->enabled || !found->manifest.commands || found->manifest.commands->empty()) return;
  withRunning(*found, [weak = weak_from_this(), plugin = *found](std::shared_ptr<PluginProcess> process) {
    const auto host = weak.lock();
    if (!host || !process) return;
    host->queue_.sync([&] { host->lastUse_[plugin.id()] = Clock::now(); });
    host->scheduleIdleStop(plugin);
  });
}

void PluginHost::endLaunched(const std::string& id) {
  // The runs are taken out of the shared state on the queue, but ended after leaving it, so their
  // finished callbacks don't run inside this sync.
  endLaunched(id, queue_.sync([&] { return takeRuns(id, std::nullopt); }));
}

// For callers that have already taken the runs out themselves. The launched programs are ended
// before the runs are told that they are closed.
void PluginHost::endLaunched(const std::string& id, std::vector<RunState> runs) {
  launches()->end(id);
  closeRuns(runs);
}

void PluginHost::closeRuns(std::vector<RunState>& runs) {
  for (RunState& run : runs) {
    // The finished callback is optional; a run without one is passed over.
    if (run.ui.finished) run.ui.finished(kit::RPCError::closed());
  }
}

// Switched-off plug-ins are answered too: only an unknown id gives the empty list.
std::vector<PluginLaunches::Launchable> PluginHost::launchables(const std::string& id) const {
  const std::optional<InstalledPlugin> found = plugin(id);
  if (!found) return {};
  return launches()->launchables(found->manifest);
}

std::shared_ptr<PluginLaunches> PluginHost::launches() const {
  // Made on the first call, from whichever thread that is; call_once makes other callers wait for
  // it. The host's settings and callbacks are read at that moment, so values assigned to the host
  // later don't reach the object through here. The host must already be owned by a shared_ptr, or
  // the weak pointers below stay empty.
  std::call_once(launchesMade_, [this] {
    PluginLaunches::Options options;
    // Clamped while still 64 bits wide, so the cast to int can't change the value: -5 becomes 0,
    // and 5000000000 becomes 1048576.
    options.maxLaunchedPerPlugin = static_cast<int>(std::clamp<std::int64_t>(maxLaunchedPerPlugin, 0, 1 << 20));
    // The host owns the launches, and these callbacks live in them. A strong pointer back would be
    // a cycle that keeps both alive.
    options.log = [weak = std::weak_ptr<const PluginHost>(weak_from_this())](const std::string& id,
                                                                             const std::string& line) {
      if (const auto host = weak.lock()) host->writeLog(host->maskedFor(id, line));
    };
    options.mayWorkIn = [weak = std::weak_ptr<const PluginHost>(weak_from_this())](const std::string& id,
                                                                                   const std::string& folder) {
      const auto host = weak.lock();
      // Once the host is gone, no folder is allowed.
      return host && host->mayLaunchIn(id, folder);
    };
    auto made = PluginLaunches::make(std::move(options));
    made->setSorvenixMCP(sorvenixMCP);
    made->setSorvenixMCPForLaunch(sorvenixMCPForLaunch);
    made->setLaunchEnded(launchEnded);
    launches_ = std::move(made);
  });
  return launches_;
}

std::string PluginHost::maskedFor(const std::string& id, std::string line) const {
  std::function<std::string(std::string)> mask;
  {
    // The mask is copied under the lock and called after it is released, so a slow mask, or one
    // that comes back to the host, doesn't hold up maskersMutex_.
    std::lock_guard guard(maskersMutex_);
    if (const auto found = maskers_.find(id); found != maskers_.end()) mask = found->second;
  }
  // Without a masker registered for this plug-in, the line is masked with the plug-in's own secret
  // values instead.
  return mask ? mask(std::move(line)) : maskSecrets(std::move(line), secretValues(id));
}

}  // namespace sorvenix::host
