// Actions: which apply to a selection, running one in its plug-in, and what
// the plug-in reports during the run (panel updates, confirmations).
//
// Every way a run ends (its reply, its connection's close, a failed start,
// the end of its plug-in) first removes the run from its slot on the state
// queue and tells the UI only when it removed it, so `finished` is called
// exactly once whoever gets there first.
#include <set>

#include "Platform/Paths/PathComponents.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;

// A folder passes only when the action sets `folders` to true, and kinds play no part for it. For
// a file, null `kinds` means no filter, while an empty set rejects every file. The extension is
// lower-cased here, so the set must already hold lower-case kinds, as applies() builds it.
bool passes(const SelectedEntry& entry, const PluginManifest::Action& action, const std::set<std::string>* kinds) {
  if (entry.isDir) return action.folders.value_or(false);
  return kinds == nullptr || kinds->contains(platform::text::lowercase(platform::paths::pathExtension(entry.path)));
}

}  // namespace

PluginActions::PluginActions(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

// The whole selection must pass: one unsuitable entry rules the action out. "none" accepts before
// the selection is even looked at, "one" wants exactly one entry, and other values of `files` want
// at least one. Two selected files therefore fail "one", and an empty selection passes only
// "none".
bool PluginActions::applies(const PluginManifest::Action& action, const Selection& selection) {
  if (action.files == "none") return true;
  if (action.files == "one" ? selection.size() != 1 : selection.empty()) return false;
  // The optional keeps two cases apart: a manifest without `kinds` filters nothing, while an empty
  // list lets no file through.
  std::optional<std::set<std::string>> kinds;
  if (action.kinds) {
    kinds.emplace();
    for (const std::string& kind : *action.kinds) kinds->insert(platform::text::lowercase(kind));
  }
  for (const SelectedEntry& entry : selection) {
    if (!passes(entry, action, kinds ? &*kinds : nullptr)) return false;
  }
  return true;
}

// Results follow the order of the plug-in list and, within a plug-in, the order of its manifest.
// Plug-ins that are switched off contribute nothing.
std::vector<AvailableAction> PluginActions::actions(const Selection& selection) const {
  std::vector<AvailableAction> found;
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (!plugin.enabled || !plugin.manifest.actions) continue;
    for (const PluginManifest::Action& action : *plugin.manifest.actions) {
      if (applies(action, selection)) found.push_back(AvailableAction{plugin, action});
    }
  }
  return found;
}

// The first match in list order wins when two enabled plug-ins use the same modifier. The
// selection isn't tested here, so a caller that has one must ask applies() as well.
std::optional<AvailableAction> PluginActions::action(const std::string& modifier) const {
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (!plugin.enabled || !plugin.manifest.actions) continue;
    for (const PluginManifest::Action& action : *plugin.manifest.actions) {
      if (action.modifier == modifier) return AvailableAction{plugin, action};
    }
  }
  return std::nullopt;
}

std::shared_ptr<PluginQueryHandle> PluginActions::runAction(const AvailableAction& action,
                                                            const std::vector<std::string>& paths,
                                                            const std::optional<std::string>& input, ActionUI ui) {
  auto handle = std::make_shared<PluginQueryHandle>();
  const std::string& id = action.plugin.id();
  // The 0 is replaced below, once the state queue has handed out the real run id.
  kit::ActionRunParams params{.action = action.action.id, .paths = {}, .input = input, .runId = 0};
  // An action that takes no files is sent none, even when the caller passed paths, so granted()
  // reports nothing for its run either.
  if (action.action.files != "none") params.paths = paths;
  std::set<std::string> resolved;
  // The plug-in receives the paths as the caller gave them, while the run keeps their resolved
  // forms for granted(). The set drops duplicates within one run.
  for (const std::string& path : params.paths) resolved.insert(platform::paths::resolved(path));

  // The id is drawn and the run entered in one turn of the queue. This must come before
  // withRunning(), because a start that fails ends the run through endRun(), which has to find it
  // in the slot to call `finished`.
  params.runId = core_.queue.sync([&] {
    const std::int64_t runId = core_.nextRunId++;
    core_.slot(id).runs.emplace(runId, RunState{.pluginId = id, .ui = ui, .paths = std::move(resolved), .process = {}});
    return runId;
  });
  // The run goes to the plug-in the action was looked up with, whether or
  // not it is switched on by now: looking actions up is what honours the
  // switch.
  services_.supervisor.withRunning(action.plugin, [weak = core_.alive, this, plugin = action.plugin, params,
                                                   handle](std::shared_ptr<PluginProcess> process) {
    // The callback may come after the host is gone. `this` is used only once the token is locked,
    // and holding `host` keeps the token alive until the callback returns.
    const auto host = weak.lock();
    if (!host) return;
    // A null process means the plug-in isn't running, so the run ends as if its connection had
    // closed.
    if (!process) return endRun(plugin.id(), params.runId, kit::RPCError::closed());
    sendRun(params.runId, plugin, process, params, handle);
  });
  return handle;
}

void PluginActions::sendRun(std::int64_t runId, const InstalledPlugin& plugin,
                            const std::shared_ptr<PluginProcess>& process, const kit::ActionRunParams& params,
                            const std::shared_ptr<PluginQueryHandle>& handle) {
  // A run that ended while its plug-in started (the plug-in was stopped
  // meanwhile) must not be sent after all.
  const bool stillRunning = core_.queue.sync([&] {
    PluginSlot& slot = core_.slot(plugin.id());
    const auto found = slot.runs.find(runId);
    // A missing entry means endRun() has already taken the run and reported it; sending now would
    // start work nobody waits for.
    if (found == slot.runs.end()) return false;
    // Recorded in the same turn as the check, so a run found in its slot is tied to its process
    // before the request goes out.
    found->second.process = process;
    slot.lastUse = Clock::now();
    return true;
  });
  if (!stillRunning) return;
  const std::shared_ptr<kit::RPCConnection>& connection = process->connection();
  const std::int64_t requestId = connection->request(
      Protocol::actionRun, params, [weak = core_.alive, this, runId, plugin](const kit::Outcome& outcome) {
        const auto host = weak.lock();
        if (!host) return;
        // A successful outcome becomes "no error". If the run was already ended another way,
        // endRun() finds nothing and this reply goes unreported.
        endRun(plugin.id(), runId, outcome.isSuccess() ? std::nullopt : std::optional<kit::RPCError>(outcome.error()));
        services_.supervisor.scheduleIdleStop(plugin);
      });
  // Cancelling only notifies the plug-in, using the request's id. The run stays in its slot until
  // one of the usual ends removes it, so `finished` still comes from endRun(). The weak pointer
  // keeps the handle from holding the connection open.
  handle->setOnCancel([weakConnection = std::weak_ptr<kit::RPCConnection>(connection), requestId] {
    if (const auto connection = weakConnection.lock())
      connection->notify(Protocol::cancel, kit::CancelParams{requestId});
  });
}

// Finding, moving out and erasing the run happen in one turn, so of two callers racing to end it
// just one gets the state. `finished` is called after that turn, so the UI's work doesn't hold up
// the state queue.
void PluginActions::endRun(const std::string& id, std::int64_t runId, const std::optional<kit::RPCError>& error) {
  std::optional<RunState> ended = core_.queue.sync([&]() -> std::optional<RunState> {
    PluginSlot& slot = core_.slot(id);
    const auto found = slot.runs.find(runId);
    if (found == slot.runs.end()) return std::nullopt;
    RunState run = std::move(found->second);
    slot.runs.erase(found);
    return run;
  });
  if (ended && ended->ui.finished) ended->ui.finished(error);
}

// Must be called on the state queue, since it reads the slots without taking a turn itself. It
// looks only in the slot of `id`, so a plug-in that names another plug-in's run id finds nothing.
// The result is a copy that stays usable after the queue moves on.
std::optional<RunState> PluginActions::run(std::int64_t runId, const std::string& id) const {
  const PluginSlot* slot = core_.findSlot(id);
  if (!slot) return std::nullopt;
  const auto found = slot->runs.find(runId);
  if (found == slot->runs.end()) return std::nullopt;
  return found->second;
}

// Joins the resolved paths of the plug-in's current runs. A path drops out when its run leaves the
// slot, and one shared by two runs is listed twice.
std::vector<std::string> PluginActions::granted(const std::string& id) const {
  return core_.queue.sync([&] {
    std::vector<std::string> paths;
    if (const PluginSlot* slot = core_.findSlot(id)) {
      for (const auto& [runId, run] : slot->runs) paths.insert(paths.end(), run.paths.begin(), run.paths.end());
    }
    return paths;
  });
}

// Installs the handlers for what the plug-in sends during a run. The id is taken from the manifest
// and not from the messages, which ties each message to this plug-in's own runs.
void PluginActions::serveActions(const std::shared_ptr<PluginProcess>& process, const PluginManifest& manifest) {
  kit::RPCConnection& connection = *process->connection();
  const std::weak_ptr<const void> weak = core_.alive;
  const std::string id = manifest.id;
  onTypedNotification<kit::PanelUpdate>(
      connection, std::string(Protocol::panelUpdate), [weak, this, id](kit::PanelUpdate update) {
        const auto host = weak.lock();
        if (!host) return;
        // The run is copied on the queue and its UI called outside it. Updates that arrive after
        // the run has ended find nothing and are dropped.
        const auto run = core_.queue.sync([&] { return this->run(update.runId, id); });
        if (run && run->ui.update) run->ui.update(update);
      });
  connection.onRequest(std::string(Protocol::hostConfirm),
                       [weak, this, id](std::optional<std::int64_t>, kit::Params params, kit::Reply reply) {
                         const auto host = weak.lock();
                         std::optional<kit::ConfirmParams> asked;
                         try {
                           asked.emplace(kit::decode<kit::ConfirmParams>(params));
                         } catch (const kit::RPCError&) {
                         }
                         // A request that can't be decoded and a host that is gone get the same
                         // failure, so the plug-in isn't left waiting for an answer.
                         if (!host || !asked) return reply.failure(kit::RPCError::invalidParams(Protocol::hostConfirm));
                         confirm(*asked, id, std::move(reply));
                       });
  launches()->serve(connection, id, manifest);
}

void PluginActions::confirm(const kit::ConfirmParams& params, const std::string& id, kit::Reply reply) {
  const auto asking = core_.queue.sync([&] { return run(params.runId, id); });
  // With no such run, or a UI that can't ask, the plug-in gets a result without an option, the
  // same as when the user dismisses the question.
  if (!asking || !asking->ui.confirm) return reply.success(kit::ConfirmResult{});
  // Only an option that was offered stands; anything else dismisses.
  asking->ui.confirm(params, [options = params.options, reply](const std::optional<std::string>& chosen) {
    // `option` stays empty unless the chosen id matches an offered one. With "keep" and "replace"
    // offered, "replace" is returned, while "other" or no choice leaves the result empty. The
    // options are captured by value because the answer may come after `params` is gone.
    kit::ConfirmResult result;
    for (const kit::ConfirmOption& option : options) {
      if (chosen && option.id == *chosen) result.option = chosen;
    }
    reply.success(result);
  });
}

}  // namespace sorvenix::host
