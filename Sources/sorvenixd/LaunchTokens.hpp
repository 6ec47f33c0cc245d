// LaunchTokens: the MCP server offered to the programs plug-ins launch (an
// agent a plug-in starts, for example). Each launch is offered
// `sorvenix-cli mcp --token-file F` with a session token granted for its
// plug-in, so the agent is served as that plug-in's client (its file
// switch applies) even while agent access is off for everyone else. The
// token travels in a file of the user's private temporary folder (mode
// 0600), never on a command line, which every process of the machine may
// read; the token is revoked and its file removed when the program ends, and
// files still there when the object goes are removed with it.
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
  // to serve this application ("--app NAME", or nothing for the default);
  // `folder`: where token files go (the private temporary folder).
  LaunchTokens(std::shared_ptr<agent::AgentService> service, std::string cli, std::vector<std::string> appArguments,
               std::string folder)
      : service_(std::move(service)),
        cli_(std::move(cli)),
        appArguments_(std::move(appArguments)),
        folder_(std::move(folder)) {}
  ~LaunchTokens();
  LaunchTokens(const LaunchTokens&) = delete;
  LaunchTokens& operator=(const LaunchTokens&) = delete;

  // The server for the program with `handle`, launched for `pluginId`;
  // nothing (and no token granted) when its token file cannot be written.
  std::optional<kit::MCPServerSpec> spec(std::int64_t handle, const std::string& pluginId);

  // The program with `handle` ended: its token is revoked and its file removed.
  void ended(std::int64_t handle);

 private:
  struct Grant {
    std::string token;
    std::string file;
  };
  void forget(const Grant& grant);

  const std::shared_ptr<agent::AgentService> service_;
  const std::string cli_;
  const std::vector<std::string> appArguments_;
  const std::string folder_;
  std::mutex mutex_;
  std::map<std::int64_t, Grant> grants_;  // guarded by mutex_: handle -> its token and file
};

}  // namespace sorvenix::daemon
