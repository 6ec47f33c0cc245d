/*
 * Keeps the session tokens and supplies what the request methods share: whose token it is, whether
 * a client may see files, and the record of a path. grant, revoke and clientOf each take the lock
 * for their own map access. filesOff is asked first, and noFiles then explains the empty result.
 */
#include "agent/AgentService.hpp"

#include <sys/stat.h>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "SorvenixCore/support/AppData.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

AgentService::AgentService(std::string appName, IndexSource index, std::function<bool()> isReady,
                           std::shared_ptr<AgentPlugins> plugins, std::function<Policy()> policy,
                           std::function<void(const std::string&)> log)
    : appName(std::move(appName)),
      index_(std::move(index)),
      isReady_(std::move(isReady)),
      plugins_(std::move(plugins)),
      policy_(std::move(policy)),
      log_(std::move(log)) {}

std::string AgentService::grant(std::optional<std::string> client) {
  // Made before the lock is taken, so other sessions wait only for the insertion.
  std::string token = platform::randomUUID();
  std::lock_guard guard(lock_);
  tokens_[token] = std::move(client);
  return token;
}

void AgentService::revoke(const std::string& token) {
  std::lock_guard guard(lock_);
  tokens_.erase(token);
}

std::optional<std::optional<std::string>> AgentService::clientOf(const std::string& token) {
  std::lock_guard guard(lock_);
  const auto it = tokens_.find(token);
  // The two levels differ: an empty outer value means an unknown or revoked token, an empty inner
  // one a valid token granted without a client.
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

bool AgentService::filesOff(const std::optional<std::string>& client) {
  // No client, or no plug-in host, counts as files being on.
  return client && plugins_ && !plugins_->readsFiles(*client);
}

std::string AgentService::noFiles(const std::string& client) {
  // Falls back to the id when the plug-in has no known name.
  const std::string name = plugins_ ? plugins_->name(client).value_or(client) : client;
  return localized(
      "Files aren't among the sources of {0}, which started this agent; the user can turn them on by taking {1} "
      "out of \"filesOff\" in {2}.",
      "Told to AI agents: a plugin's name, its id and the path of the host's state file; filesOff is its key",
      {name, client, core::AppData::pluginsDirectory(appName) + "/state.json"});
}

AgentFile AgentService::file(const std::string& path, bool isDir) {
  AgentFile file;
  file.path = path;
  // Only a folder can be an app: a regular file ending in ".app" stays a "file".
  file.kind = !isDir ? "file" : path.ends_with(".app") ? "app" : "folder";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return file;
  // Joins both parts into one number: 5 s and 250,000,000 ns give 5.25.
  file.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  if (!isDir) file.size = static_cast<std::int64_t>(info.st_size);
  return file;
}

}  // namespace sorvenix::agent
