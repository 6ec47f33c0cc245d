// The user's agent settings, read from the application's settings suite
// ($XDG_CONFIG_HOME/<application id>.json, app::AppHome) at every request,
// so a change made while the daemon runs counts from the next request on:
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
// Threads: plain functions; any thread.
#pragma once

#include <string>
#include <vector>

#include "Platform/Defaults/Defaults.hpp"
#include "agent/AgentService.hpp"

namespace sorvenix::daemon {

inline constexpr const char* allowAgentsKey = "allowAIAgents";
inline constexpr const char* hiddenFoldersKey = "agentHiddenFolders";

// The policy stored in `suite`, its folders resolved (links, "..").
agent::AgentService::Policy agentPolicy(const platform::Defaults& suite);

// The folders holding mail and keys that agents do not see unless the user
// says otherwise: ~/.ssh, ~/.gnupg, ~/.password-store, the keyrings and
// Evolution's data in $XDG_DATA_HOME, ~/.thunderbird.
std::vector<std::string> defaultHiddenFolders();

}  // namespace sorvenix::daemon
