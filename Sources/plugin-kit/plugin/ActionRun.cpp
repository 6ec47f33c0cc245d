/*
 * Sends a run's panel changes to the host as one-way notifications and turns a confirmation into a
 * request that blocks for its answer. Nothing is stored here between calls.
 */
#include "plugin-kit/plugin/ActionRun.hpp"

#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::kit {

void ActionRun::append(const std::string& text) const {
  // Only this operation's field is set beside the id; the fields left out keep their defaults, so
  // one message type serves append, replace and status.
  connection_->notify(PluginProtocol::panelUpdate, PanelUpdate{.runId = id_, .append = text});
}

void ActionRun::replace(const std::string& text) const {
  connection_->notify(PluginProtocol::panelUpdate, PanelUpdate{.runId = id_, .replace = text});
}

void ActionRun::status(const std::string& text) const {
  connection_->notify(PluginProtocol::panelUpdate, PanelUpdate{.runId = id_, .status = text});
}

std::optional<std::string> ActionRun::confirm(const std::string& title, const std::optional<std::string>& message,
                                              const std::vector<ConfirmOption>& options) const {
  const ConfirmParams params{.runId = id_, .title = title, .message = message, .options = options};
  return connection_->request<ConfirmResult>(PluginProtocol::hostConfirm, params).option;
}

}  // namespace sorvenix::kit
