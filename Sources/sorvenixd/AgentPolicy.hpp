// The user's agent settings, read from the application's settings suite
// ($XDG_CONFIG_HOME/<application id>.json, app::AppHome) again whenever the
// file has changed, so a change made while the daemon runs counts from the
// next request on:
//
//   "allowAIAgents": true        agents may search without a session token
//                                (absent or false: only sessions with a
//                                token are answered)
//   "agentHiddenFolders": [...]  folders whose contents agents never see;
//                                "~/" stands for the home folder, relative
//                                entries are ignored. Absent (or not a list):
//                                defaultHiddenFolders(). An empty list hides
//                                nothing, and lets personal plug-in items
//                                (events, notes) reach agents.
//
// Threads: plain functions; any thread. AgentPolicyReader may be shared by
// threads: current() locks.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Defaults/Defaults.hpp"
#include "Platform/Files/FileIdentity.hpp"
#include "agent/AgentService.hpp"

namespace sorvenix::daemon {

inline constexpr const char* allowAgentsKey = "allowAIAgents";
inline constexpr const char* hiddenFoldersKey = "agentHiddenFolders";

// The policy stored in `suite`, its folders resolved (links, "..").
agent::AgentService::Policy agentPolicy(const platform::Defaults& suite);

// The policy of a suite as agentPolicy() reads it, read again only when the
// file is another one, or its size or modification time changed: every
// agent request asks for it, and the file rarely changes.
class AgentPolicyReader {
 public:
  explicit AgentPolicyReader(platform::Defaults suite) : suite_(std::move(suite)) {}

  agent::AgentService::Policy current();

 private:
  const platform::Defaults suite_;
  std::mutex mutex_;
  // Guarded by mutex_: the policy and the identity of the file it came from
  // (nullopt: there was no file).
  bool read_ = false;
  std::optional<platform::files::FileIdentity> file_;
  agent::AgentService::Policy policy_;
};

// The folders holding mail and keys that agents do not see unless the user
// says otherwise: ~/.ssh, ~/.gnupg, ~/.password-store, the keyrings and
// Evolution's data in $XDG_DATA_HOME, ~/.thunderbird.
std::vector<std::string> defaultHiddenFolders();

}  // namespace sorvenix::daemon
