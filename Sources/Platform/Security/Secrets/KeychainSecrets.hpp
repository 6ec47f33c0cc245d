// Secrets in the user's keyring through the Secret Service (libsecret over
// the session bus): one item per secret, with the attributes `service` (the
// hosting program's service name) and `account` (secretName), labelled
// service + ": " + plug-in id + " " + key. Storing replaces the item, so
// there is never a second one.
//
// Every value read or written is remembered, so that reading a secret once
// per typed line costs no bus round trip; writes go to the service first and
// reach the cache only when the service took them. A failed read (no bus, no
// service, a locked collection) is not remembered, so the next read asks
// again. Values changed in the keyring by other programs are not seen until
// this object is made anew.
//
// The Secret Service has no per-application access control: every
// unconfined program of the user can read these items. Sandboxed plug-ins
// cannot, because they cannot open Unix sockets.
//
// Threads: any. cacheLock_ guards the cache and is held only briefly;
// serviceLock_ serialises the calls that reach the service together with
// their cache updates, so the cache never ends on an older value than the
// keyring. The order is serviceLock_, then cacheLock_.
#pragma once

#include "Platform/Security/Secrets/SecretStore.hpp"

#include <mutex>
#include <unordered_map>

namespace sorvenix::platform::security {

class KeychainSecrets final : public SecretStore {
 public:
  explicit KeychainSecrets(std::string service) : service_(std::move(service)) {}

  const std::string& service() const { return service_; }

  std::optional<std::string> secret(const std::string& key, const std::string& pluginId) override;
  void setSecret(const std::optional<std::string>& value, const std::string& key,
                 const std::string& pluginId) override;
  void removeAll(const std::string& pluginId, const std::vector<std::string>& keys) override;

 private:
  void remember(const std::string& name, std::optional<std::string> value);
  void forget(const std::string& name);
  void store(const std::optional<std::string>& value, const std::string& key, const std::string& pluginId,
             std::unique_lock<std::mutex>& serviceLock);

  const std::string service_;
  std::mutex serviceLock_;
  std::mutex cacheLock_;
  // Guarded by cacheLock_: name -> the value in the keyring (nullopt: none there).
  std::unordered_map<std::string, std::optional<std::string>> cache_;
};

}  // namespace sorvenix::platform::security
