// Secrets kept in this process's memory for its lifetime, for the command
// line's plug-in commands: a plug-in tried out there starts without secrets.
// Threads: any; one mutex serialises the calls.
#pragma once

#include "Platform/Security/Secrets/SecretStore.hpp"

#include <map>
#include <mutex>

namespace sorvenix::platform::security {

class MemorySecrets final : public SecretStore {
 public:
  MemorySecrets() = default;

  std::optional<std::string> secret(const std::string& key, const std::string& pluginId) override;
  void setSecret(const std::optional<std::string>& value, const std::string& key, const std::string& pluginId) override;
  void removeAll(const std::string& pluginId, const std::vector<std::string>& keys) override;

 private:
  std::mutex lock_;
  // Guarded by lock_.
  std::map<std::string, std::string> values_;
};

}  // namespace sorvenix::platform::security
