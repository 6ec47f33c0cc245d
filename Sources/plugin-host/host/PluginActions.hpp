// PluginActions: the host's service over what plug-ins do for the user:
// actions that apply to a selection, their runs and what a run reports
// (ActionsRuns.cpp); commands and panels (ActionsCommands.cpp); the
// programs plug-ins launch, where they may work, and the end of everything
// a plug-in has going (ActionsLaunches.cpp).
//
// Threads: calls come from any thread but the state queue, which they enter
// with synchronous hops (HostCore.hpp). The launches are made once under
// their once flag; the maskers are guarded by their mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugin-host/ActionRecords.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginLaunches.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-host/PluginQueryHandle.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/ActionMessages.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::host {

class PluginActions {
 public:
  // The plug-in's message, maybe none, or why the command failed.
  using CommandOutcome = std::variant<std::optional<std::string>, kit::RPCError>;
  using CommandCompletion = std::function<void(const CommandOutcome& outcome)>;
  // What the plug-in last reported for its panel.
  struct Panel {
    std::optional<kit::StatusParams> status;
    std::optional<kit::ProgressParams> progress;
  };

  PluginActions(HostCore& core, const HostServices& services);
  PluginActions(const PluginActions&) = delete;
  PluginActions& operator=(const PluginActions&) = delete;

  // ---- Actions.

  // Whether `action` applies to `selection`: files "none" always; "one"
  // exactly one entry, else at least one; folders only with `folders`; a
  // file's lower-cased extension ("" for none) must be among the
  // lower-cased `kinds` when it declares kinds.
  static bool applies(const PluginManifest::Action& action, const Selection& selection);

  // Every action of every enabled plug-in that applies, in installed order
  // and then manifest order.
  std::vector<AvailableAction> actions(const Selection& selection) const;

  // The first action of an enabled plug-in whose modifier is `modifier`
  // (compared exactly).
  std::optional<AvailableAction> action(const std::string& modifier) const;

  // Starts a run of `action` with `paths` (none are sent for files "none")
  // and `input`, starting the plug-in when needed; returns at once. The run
  // takes the next run id (from 1, never reused, also for a run that
  // fails). `ui.finished` is called exactly once: with nothing after the
  // plug-in's successful reply, its error reply unchanged,
  // RPCError::closed() when the plug-in cannot start, exits or is stopped.
  // The run goes to action.plugin as looked up: its enabled flag plays no
  // part here. cancel() on the handle sends "$/cancel" for the run, once
  // the request is sent.
  std::shared_ptr<PluginQueryHandle> runAction(const AvailableAction& action, const std::vector<std::string>& paths,
                                               const std::optional<std::string>& input, ActionUI ui);

  // The paths of the plug-in's running actions, in run order (a path given
  // to two runs twice).
  std::vector<std::string> granted(const std::string& id) const;

  // Installs "panel.update", "host.confirm" and the launched programs'
  // handlers on a new connection.
  void serveActions(const std::shared_ptr<PluginProcess>& process, const PluginManifest& manifest);

  // ---- Commands and panels.

  // Runs the declared command `command` of plug-in `id` ("command.run",
  // commandTimeout), starting it when needed. `completion` runs exactly
  // once: at once on the calling thread with RPCError::invalidParams for a
  // plug-in not installed or switched off ("no enabled plugin " + id) or a
  // command it does not declare (id + " has no command " + command, ids
  // compared exactly), without starting anything; with RPCError::closed()
  // when the plug-in cannot start or exits; with the reply's error; else
  // with the reply's message (none when the result is no CommandRunResult).
  void runCommand(const std::string& command, const std::string& id, CommandCompletion completion);

  Panel panel(const std::string& id) const;

  // The plug-in's panel is on screen: an enabled plug-in with commands is
  // started when needed and its idle time counts from now. Returns at once.
  void showingPanel(const std::string& id);

  // ---- Launched programs and the end of what a plug-in has going.

  // Ends everything the plug-in has going: its launched programs are
  // stopped (1 s grace) and its action runs end with RPCError::closed().
  void endLaunched(const std::string& id);
  // Stops the plug-in's programs, then ends `runs` (already taken from its
  // slot) with RPCError::closed().
  void endLaunched(const std::string& id, std::vector<RunState> runs);
  // Ends runs already taken from their slot with RPCError::closed().
  static void closeRuns(std::vector<RunState>& runs);

  // Each program plug-in `id` declares with where it would start from now
  // (nothing when it or the program it requires is not found); empty for a
  // plug-in not installed.
  std::vector<PluginLaunches::Launchable> launchables(const std::string& id) const;

  // Whether the programs plug-in `id` launches may run in `folder` (a real
  // path): a folder its effective read roots allow (the file access's
  // exclusion test applies) outside the plug-ins' containers, the plug-ins
  // folder, the built-in bundles and every plug-in bundle or project
  // (BundleFolders.hpp), wherever it lies. False for a plug-in not installed.
  bool mayLaunchIn(const std::string& id, const std::string& folder) const;

  // The programs plug-ins launch, made on first use from the options.
  std::shared_ptr<PluginLaunches> launches() const;

  // Masks the lines of `id`'s launched programs as `masker` does, from the
  // start of its latest process on.
  void rememberMasker(const std::string& id, std::function<std::string(std::string)> masker);

 private:
  using Clock = std::chrono::steady_clock;

  // Removes run `runId` of `id` and, when it was still there, tells its UI.
  void endRun(const std::string& id, std::int64_t runId, const std::optional<kit::RPCError>& error);
  // On the state queue: run `runId` when it is `id`'s.
  std::optional<RunState> run(std::int64_t runId, const std::string& id) const;
  // Sends a run's "action.run" once its process is there.
  void sendRun(std::int64_t runId, const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process,
               const kit::ActionRunParams& params, const std::shared_ptr<PluginQueryHandle>& handle);
  void confirm(const kit::ConfirmParams& params, const std::string& id, kit::Reply reply);
  // `line` with the secrets of `id`'s latest process masked.
  std::string maskedFor(const std::string& id, std::string line) const;

  HostCore& core_;
  const HostServices services_;

  mutable std::once_flag launchesMade_;
  mutable std::shared_ptr<PluginLaunches> launches_;  // set once through launchesMade_

  // The masking of the latest process of each plug-in, for the lines of
  // its launched programs, which may outlive it.
  mutable std::mutex maskersMutex_;
  std::map<std::string, std::function<std::string(std::string)>> maskers_;  // guarded by maskersMutex_
};

}  // namespace sorvenix::host
