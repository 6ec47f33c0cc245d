/*
 * Keeps secrets in a map in memory under the name secretName makes from plug-in id and key, with
 * one mutex held through each call.
 */
#include "Platform/Security/Secrets/MemorySecrets.hpp"

namespace sorvenix::platform::security {

std::optional<std::string> MemorySecrets::secret(const std::string& key, const std::string& pluginId) {
  const std::lock_guard<std::mutex> hold(lock_);
  auto found = values_.find(secretName(pluginId, key));
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

void MemorySecrets::setSecret(const std::optional<std::string>& value, const std::string& key,
                              const std::string& pluginId) {
  const std::lock_guard<std::mutex> hold(lock_);
  // An empty value erases the entry, so a later read gives nullopt.
  if (!value || value->empty()) {
    values_.erase(secretName(pluginId, key));
  } else {
    values_[secretName(pluginId, key)] = *value;
  }
}

void MemorySecrets::removeAll(const std::string& pluginId, const std::vector<std::string>& keys) {
  const std::lock_guard<std::mutex> hold(lock_);
  // Erases directly because setSecret would lock the mutex already held here.
  for (const std::string& key : keys) values_.erase(secretName(pluginId, key));
}

}  // namespace sorvenix::platform::security
