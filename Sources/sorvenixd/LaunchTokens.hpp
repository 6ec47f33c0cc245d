// LaunchTokens: the MCP server offered to the programs plug-ins launch (an
// agent a plug-in starts, for example). Each launch is offered
// `sorvenix-cli mcp --token T` with a session token granted for its
// plug-in, so the agent is served as that plug-in's client (its file
// switch applies) even while agent access is off for everyone else; the
// token is revoked when the program ends.
//
// Threads: spec() runs on a launching thread before its program starts,
// ended() after it, on the program's exit queue (or the launching thread
// when the program could not start); one lock guards the table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/AgentService.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"

namespace sorvenix::daemon {

class LaunchTokens {
 public:
  // `cli`: the sorvenix-cli program to offer; `appArguments`: what it needs
  // to serve this application ("--app NAME", or nothing for the default).
  LaunchTokens(std::shared_ptr<agent::AgentService> service, std::string cli, std::vector<std::string> appArguments)
      : service_(std::move(service)), cli_(std::move(cli)), appArguments_(std::move(appArguments)) {}

  // The server for the program with `handle`, launched for `pluginId`.
  kit::MCPServerSpec spec(std::int64_t handle, const std::string& pluginId);

  // The program with `handle` ended: its token is revoked.
  void ended(std::int64_t handle);

 private:
  const std::shared_ptr<agent::AgentService> service_;
  const std::string cli_;
  const std::vector<std::string> appArguments_;
  std::mutex mutex_;
  std::map<std::int64_t, std::string> tokens_;  // guarded by mutex_: handle -> token
};

}  // namespace sorvenix::daemon
