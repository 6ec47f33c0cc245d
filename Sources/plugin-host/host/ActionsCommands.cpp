// Commands and panels.
#include <algorithm>

#include "Platform/Localization/Localized.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;
using platform::localization::localized;

// A manifest without a commands list declares none.
bool declares(const PluginManifest& manifest, const std::string& command) {
  if (!manifest.commands) return false;
  return std::any_of(manifest.commands->begin(), manifest.commands->end(),
                     [&](const PluginManifest::Command& declared) { return declared.id == command; });
}

}  // namespace

// Refusals go to `completion` before the supervisor is asked, so a refused command needs no
// process. A switched-off plug-in gets the same error as a missing one.
void PluginActions::runCommand(const std::string& command, const std::string& id, CommandCompletion completion) {
  const std::optional<InstalledPlugin> found = core_.plugin(id);
  if (!found || !found->enabled) {
    return completion(kit::RPCError::invalidParams(localized(
        "no enabled plugin {0}", "A plugin (its id) was asked for that isn't installed or is switched off", {id})));
  }
  if (!declares(found->manifest, command)) {
    return completion(kit::RPCError::invalidParams(
        localized("{0} has no command {1}", "A plugin (its id) was asked to run a command (its id) it doesn't declare",
                  {id, command})));
  }
  services_.supervisor.withRunning(*found, [weak = core_.alive, this, plugin = *found, command,
                                            completion](std::shared_ptr<PluginProcess> process) {
    // Nothing may be reached through `this` unless this lock succeeds; when it fails the
    // completion is dropped uncalled.
    const auto host = weak.lock();
    if (!host) return;
    if (!process) return completion(kit::RPCError::closed());
    // Stamped before the request and again at its answer: a command that takes 30 seconds leaves
    // lastUse at its end, not 30 seconds back.
    const auto used = [this, &plugin] { core_.queue.sync([&] { core_.slot(plugin.id()).lastUse = Clock::now(); }); };
    used();
    process->connection()->request(
        Protocol::commandRun, kit::CommandRunParams{command},
        [weak, this, plugin, completion](const kit::Outcome& outcome) {
          if (!outcome.isSuccess()) {
            completion(outcome.error());
          } else {
            std::optional<std::string> message;
            // An answer that doesn't decode as CommandRunResult still counts as success: the
            // completion then gets no message.
            try {
              message = outcome.value<kit::CommandRunResult>().message;
            } catch (const kit::RPCError&) {
            }
            completion(message);
          }
          // The completion has run by now, host or no host, since it needs only captured values;
          // this bookkeeping does need the host. It follows a failed command too.
          if (const auto host = weak.lock()) {
            core_.queue.sync([&] { core_.slot(plugin.id()).lastUse = Clock::now(); });
            services_.supervisor.scheduleIdleStop(plugin);
          }
        },
        kit::RPCConnection::Seconds(core_.options.commandTimeout));
  });
}

// Status and progress are copied in one block on the queue, so they belong together and the slot
// pointer never leaves it. An id without a slot gives a default Panel.
PluginActions::Panel PluginActions::panel(const std::string& id) const {
  return core_.queue.sync([&] {
    Panel panel;
    if (const PluginSlot* slot = core_.findSlot(id)) {
      panel.status = slot->status;
      panel.progress = slot->progress;
    }
    return panel;
  });
}

// Asks for the process without running a command; with no completion to tell, a process that can't
// be had is passed over silently.
void PluginActions::showingPanel(const std::string& id) {
  const std::optional<InstalledPlugin> found = core_.plugin(id);
  if (!found || !found->enabled || !found->manifest.commands || found->manifest.commands->empty()) return;
  services_.supervisor.withRunning(*found,
                                   [weak = core_.alive, this, plugin = *found](std::shared_ptr<PluginProcess> process) {
                                     const auto host = weak.lock();
                                     if (!host || !process) return;
                                     core_.queue.sync([&] { core_.slot(plugin.id()).lastUse = Clock::now(); });
                                     // No request follows whose answer would schedule the idle
                                     // stop, so it is scheduled here.
                                     services_.supervisor.scheduleIdleStop(plugin);
                                   });
}

}  // namespace sorvenix::host
