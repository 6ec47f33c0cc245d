/*
 * Pairs each launched program's handle with a session token and the file that carries it. spec()
 * grants the token, writes the file, records both and builds the command line; ended() takes the
 * record out and undoes both.
 */
#include "sorvenixd/LaunchTokens.hpp"

#include <unistd.h>

#include "Platform/Files/ReplaceFile.hpp"

namespace sorvenix::daemon {

LaunchTokens::~LaunchTokens() {
  for (const auto& [handle, grant] : grants_) ::unlink(grant.file.c_str());
}

std::optional<kit::MCPServerSpec> LaunchTokens::spec(std::int64_t handle, const std::string& pluginId) {
  // The process id keeps apart the files of daemons of other applications,
  // whose handles count from 1 as well.
  const std::string file = folder_ + "/launch-" + std::to_string(::getpid()) + "-" + std::to_string(handle) + ".token";
  const std::string token = service_->grant(pluginId);
  // The token is granted before it can be written, so a failed write must revoke it: with no table
  // entry, ended() could not.
  if (platform::files::replaceFile(file, token + "\n") != 0) {
    service_->revoke(token);
    return std::nullopt;
  }
  {
    std::lock_guard guard(mutex_);
    grants_[handle] = Grant{token, file};
  }
  std::vector<std::string> arguments{"mcp"};
  arguments.insert(arguments.end(), appArguments_.begin(), appArguments_.end());
  arguments.insert(arguments.end(), {"--token-file", file});
  return kit::MCPServerSpec{.name = "sorvenix", .command = cli_, .args = std::move(arguments)};
}

void LaunchTokens::ended(std::int64_t handle) {
  // Moved out under the lock and forgotten after it, so the service call and the unlink do not
  // hold up other launches. A second call for the same handle finds nothing.
  std::optional<Grant> grant;
  {
    std::lock_guard guard(mutex_);
    if (auto found = grants_.find(handle); found != grants_.end()) {
      grant = std::move(found->second);
      grants_.erase(found);
    }
  }
  if (grant) forget(*grant);
}

void LaunchTokens::forget(const Grant& grant) {
  service_->revoke(grant.token);
  ::unlink(grant.file.c_str());
}

}  // namespace sorvenix::daemon
