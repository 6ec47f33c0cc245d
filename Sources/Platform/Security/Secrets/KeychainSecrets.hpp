// Secrets in the user's keyring through the Secret Service (libsecret over
// the session bus): one item per secret, with the attributes `service` (the
// hosting program's service name) and `account` (secretName), labelled
// service + ": " + plug-in id + " " + key. Storing replaces the item, so
// there is never a second one.
//
// Every call asks the service: the object keeps no state, so two objects
// (or two programs) over the same keyring always agree. A read that fails
// (no bus, no service, a locked collection) gives absent. libsecret is
// loaded at the first call, not with the program; when it cannot be, that
// is said once on standard error and the keyring reads as empty and keeps
// nothing.
//
// The Secret Service has no per-application access control: every
// unconfined program of the user can read these items. Sandboxed plug-ins
// cannot, because they cannot open Unix sockets.
//
// Threads: any; calls are independent and rely on the service's own
// ordering.
#pragma once

#include "Platform/Security/Secrets/SecretStore.hpp"

namespace sorvenix::platform::security {

class KeychainSecrets final : public SecretStore {
 public:
  explicit KeychainSecrets(std::string service) : service_(std::move(service)) {}

  const std::string& service() const { return service_; }

  std::optional<std::string> secret(const std::string& key, const std::string& pluginId) override;
  void setSecret(const std::optional<std::string>& value, const std::string& key, const std::string& pluginId) override;
  void removeAll(const std::string& pluginId, const std::vector<std::string>& keys) override;

 private:
  const std::string service_;
};

}  // namespace sorvenix::platform::security
