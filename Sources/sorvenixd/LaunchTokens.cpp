#include "sorvenixd/LaunchTokens.hpp"

namespace sorvenix::daemon {

kit::MCPServerSpec LaunchTokens::spec(std::int64_t handle, const std::string& pluginId) {
  const std::string token = service_->grant(pluginId);
  {
    std::lock_guard guard(mutex_);
    tokens_[handle] = token;
  }
  std::vector<std::string> arguments{"mcp"};
  arguments.insert(arguments.end(), appArguments_.begin(), appArguments_.end());
  arguments.insert(arguments.end(), {"--token", token});
  return kit::MCPServerSpec{.name = "sorvenix", .command = cli_, .args = std::move(arguments)};
}

void LaunchTokens::ended(std::int64_t handle) {
  std::optional<std::string> token;
  {
    std::lock_guard guard(mutex_);
    if (auto found = tokens_.find(handle); found != tokens_.end()) {
      token = std::move(found->second);
      tokens_.erase(found);
    }
  }
  if (token) service_->revoke(*token);
}

}  // namespace sorvenix::daemon
