// The records through which a front end finds and runs plug-in actions:
// what is selected, an action that applies to it, and the three callbacks
// through which the host shows what a running action reports; and a run as
// the host keeps it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/ActionMessages.hpp"

namespace sorvenix::host {

class PluginProcess;

// One selected file or folder.
struct SelectedEntry {
  std::string path;
  bool isDir = false;
};
using Selection = std::vector<SelectedEntry>;

// An action a plug-in declares, with the plug-in as it was when the action
// was looked up.
struct AvailableAction {
  InstalledPlugin plugin;
  PluginManifest::Action action;
  friend bool operator==(const AvailableAction& a, const AvailableAction& b) {
    return a.plugin == b.plugin && a.action == b.action;
  }
};

// How the host reaches the user interface during one run. `update` and
// `confirm` run on the plug-in connection's queue, one at a time per
// plug-in; `finished` exactly once per run, on whichever thread ends it
// (a reply, the plug-in's end, a failed start, or a refusal on the caller's
// thread). None is ever called on the host's state queue.
struct ActionUI {
  // A "panel.update" of the run, as the plug-in sent it.
  std::function<void(const kit::PanelUpdate& update)> update;
  // A "host.confirm" of the run: show it and call `reply` once, from any
  // thread, with the chosen option's id, or nullopt when dismissed.
  std::function<void(const kit::ConfirmParams& params,
                     std::function<void(const std::optional<std::string>& option)> reply)>
      confirm;
  // The run is over: nullopt on success, else why it failed.
  std::function<void(const std::optional<kit::RPCError>& error)> finished;
};

// One running action.
struct RunState {
  std::string pluginId;
  ActionUI ui;
  // The paths sent, resolved (realpath, else standardised): what the
  // plug-in may read while the run lasts.
  std::set<std::string> paths;
  // The process the run was sent to; empty while its start is under way.
  std::weak_ptr<PluginProcess> process;
};

}  // namespace sorvenix::host
