// Where a plug-in's secret settings (passwords, tokens) are kept: never in
// the host's state file, always in a store like this. A secret is named by
// the plug-in id and the setting key: id + "/" + key. Values are text; an
// empty value is never stored, it deletes.
//
// No operation throws or reports a failure: a store that cannot be read
// reads as absent (the setting counts as unset), and a failed write leaves
// the old value in place. Implementations may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvenix::platform::security {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The value stored for `key` of plug-in `pluginId`, or nullopt.
  virtual std::optional<std::string> secret(const std::string& key, const std::string& pluginId) = 0;

  // Stores `value`, or deletes the stored one when `value` is absent or empty.
  virtual void setSecret(const std::optional<std::string>& value, const std::string& key,
                         const std::string& pluginId) = 0;

  // Deletes the stored value of each of `keys` of plug-in `pluginId`.
  virtual void removeAll(const std::string& pluginId, const std::vector<std::string>& keys) = 0;
};

// The name both stores file a secret under.
inline std::string secretName(const std::string& pluginId, const std::string& key) { return pluginId + "/" + key; }

}  // namespace sorvenix::platform::security
