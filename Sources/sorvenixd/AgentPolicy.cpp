/*
 * Builds the agents' policy from the settings suite and caches it: current() compares file
 * identities and calls agentPolicy() only when they differ.
 */
#include "sorvenixd/AgentPolicy.hpp"

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::daemon {

std::vector<std::string> defaultHiddenFolders() {
  const std::string home = platform::paths::home();
  const std::string data = platform::paths::dataHome();
  return {home + "/.ssh",     home + "/.gnupg",    home + "/.password-store",
          data + "/keyrings", data + "/evolution", home + "/.thunderbird"};
}

agent::AgentService::Policy agentPolicy(const platform::Defaults& suite) {
  // One read of the file for both keys.
  const boost::json::object values = suite.values();
  agent::AgentService::Policy policy;
  const auto allow = values.find(allowAgentsKey);
  policy.enabled = allow != values.end() && platform::boolFrom(allow->value());
  std::vector<std::string> folders;
  const auto hidden = values.find(hiddenFoldersKey);
  if (hidden != values.end() && hidden->value().is_array()) {
    for (const boost::json::value& entry : hidden->value().get_array()) {
      if (entry.is_string()) folders.emplace_back(entry.get_string());
    }
  } else {
    folders = defaultHiddenFolders();
  }
  // The defaults pass through here too. Expansion comes before the test, so "~/x" is kept while
  // "x" is dropped.
  for (std::string& folder : folders) {
    folder = platform::paths::expandingTilde(folder);
    if (folder.starts_with('/')) policy.hiddenFolders.push_back(platform::paths::resolved(folder));
  }
  return policy;
}

agent::AgentService::Policy AgentPolicyReader::current() {
  // Taken before the read: a change in between leaves the older identity stored, so the next call
  // reads again.
  const std::optional<platform::files::FileIdentity> file = platform::files::FileIdentity::of(suite_.path());
  std::lock_guard lock(mutex_);
  // Without read_, a missing file would equal the initial nullopt, and the first call would return
  // a policy lacking the default folders.
  if (!read_ || file != file_) {
    policy_ = agentPolicy(suite_);
    file_ = file;
    read_ = true;
  }
  return policy_;
}

}  // namespace sorvenix::daemon
