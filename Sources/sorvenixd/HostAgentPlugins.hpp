// HostAgentPlugins: what the agent service asks of plug-ins, answered by the
// daemon's plug-in host: routing by the keywords of the enabled plug-ins,
// the routed plug-in's shaped answer within its own time-out, the user's
// file switch per plug-in, item sharing, stored items and plug-in names.
//
// Ownership: holds the host. Threads: every member may be called from any
// thread but the host's state queue (the agent calls from worker threads);
// the host does its own locking.
#pragma once

#include <memory>

#include "agent/AgentPlugins.hpp"
#include "plugin-host/PluginHost.hpp"

namespace sorvenix::daemon {

class HostAgentPlugins : public agent::AgentPlugins {
 public:
  explicit HostAgentPlugins(std::shared_ptr<host::PluginHost> host) : host_(std::move(host)) {}

  std::set<std::string> modifiers() override;
  std::optional<Routed> route(std::string_view query) override;
  // Routes the query again among the routed keyword alone (the same words
  // then fall to the plug-in and to the filter) and asks the host. The
  // completion runs on the plug-in's connection queue or a global queue.
  void query(const Routed& routed, std::int64_t limit, std::function<void(Outcome)> completion) override;
  bool readsFiles(const std::string& plugin) override;
  bool canRead(const std::string& address, const std::string& plugin) override;
  std::optional<ShownItem> item(const std::string& address) override;
  std::optional<std::string> name(const std::string& plugin) override;

 private:
  const std::shared_ptr<host::PluginHost> host_;
};

}  // namespace sorvenix::daemon
