#include "sorvenixd/HostAgentPlugins.hpp"

namespace sorvenix::daemon {

std::set<std::string> HostAgentPlugins::modifiers() { return host_->modifiers(); }

std::optional<agent::AgentPlugins::Routed> HostAgentPlugins::route(std::string_view query) {
  const std::optional<host::PluginHost::Routed> routed = host::PluginHost::route(query, host_->modifiers());
  if (!routed) return std::nullopt;
  return Routed{routed->modifier, std::string(query)};
}

void HostAgentPlugins::query(const Routed& routed, std::int64_t limit, std::function<void(Outcome)> completion) {
  // Among its own keyword alone the query routes as it did among all: no
  // word before the keyword's carried a keyword. A plug-in switched off
  // meanwhile leaves the keyword to the host's own failure.
  const host::PluginHost::Routed asked = host::PluginHost::route(routed.query, {routed.modifier})
                                             .value_or(host::PluginHost::Routed{routed.modifier, {}, {}, false});
  // The handle is dropped, not cancelled: the completion still comes.
  host_->query(asked, limit, nullptr, [completion = std::move(completion)](const host::PluginQueryOutcome& outcome) {
    if (outcome.isFailure()) {
      completion(Outcome{{}, outcome.error()});
    } else {
      completion(Outcome{outcome.items(), std::nullopt});
    }
  });
}

bool HostAgentPlugins::readsFiles(const std::string& plugin) { return host_->readsFiles(plugin); }

bool HostAgentPlugins::canRead(const std::string& address, const std::string& plugin) {
  return host_->canRead(address, plugin);
}

std::optional<agent::AgentPlugins::ShownItem> HostAgentPlugins::item(const std::string& address) {
  const std::optional<host::ShownItem> shown = host_->item(address);
  if (!shown) return std::nullopt;
  return ShownItem{shown->item, shown->kind.kind, shown->kind.personal};
}

std::optional<std::string> HostAgentPlugins::name(const std::string& plugin) {
  const std::optional<host::InstalledPlugin> installed = host_->plugin(plugin);
  if (!installed) return std::nullopt;
  return installed->manifest.name;
}

}  // namespace sorvenix::daemon
