#include "Platform/Security/Secrets/KeychainSecrets.hpp"

#include "Platform/Text/Text.hpp"

#include <libsecret/secret.h>

namespace sorvenix::platform::security {
namespace {

const SecretSchema& schema() {
  static const SecretSchema made = [] {
    SecretSchema s{};
    s.name = "com.dravimo.sorvenix.Secret";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return made;
}

// Takes and frees a GError; true when there was none.
bool succeeded(GError* error) {
  if (!error) return true;
  g_error_free(error);
  return false;
}

}  // namespace

std::optional<std::string> KeychainSecrets::secret(const std::string& key, const std::string& pluginId) {
  const std::string name = secretName(pluginId, key);
  {
    const std::lock_guard<std::mutex> hold(cacheLock_);
    if (auto found = cache_.find(name); found != cache_.end()) return found->second;
  }
  const std::lock_guard<std::mutex> serviceHold(serviceLock_);
  {
    // Another thread may have asked the service meanwhile.
    const std::lock_guard<std::mutex> hold(cacheLock_);
    if (auto found = cache_.find(name); found != cache_.end()) return found->second;
  }
  GError* error = nullptr;
  SecretValue* found = secret_password_lookup_binary_sync(&schema(), nullptr, &error, "service", service_.c_str(),
                                                          "account", name.c_str(), nullptr);
  if (!succeeded(error)) return std::nullopt;
  std::optional<std::string> value;
  if (found) {
    gsize length = 0;
    const gchar* bytes = secret_value_get(found, &length);
    const std::string_view text(bytes, length);
    if (text::isValidUTF8(text)) value = std::string(text);
    secret_value_unref(found);
  }
  remember(name, value);
  return value;
}

void KeychainSecrets::setSecret(const std::optional<std::string>& value, const std::string& key,
                                const std::string& pluginId) {
  std::unique_lock<std::mutex> serviceHold(serviceLock_);
  store(value, key, pluginId, serviceHold);
}

void KeychainSecrets::removeAll(const std::string& pluginId, const std::vector<std::string>& keys) {
  std::unique_lock<std::mutex> serviceHold(serviceLock_);
  for (const std::string& key : keys) store(std::nullopt, key, pluginId, serviceHold);
}

void KeychainSecrets::store(const std::optional<std::string>& value, const std::string& key,
                            const std::string& pluginId, std::unique_lock<std::mutex>&) {
  const std::string name = secretName(pluginId, key);
  GError* error = nullptr;
  if (!value || value->empty()) {
    secret_password_clear_sync(&schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(),
                               nullptr);
    if (succeeded(error)) {
      remember(name, std::nullopt);
    } else {
      forget(name);
    }
    return;
  }
  const std::string label = service_ + ": " + pluginId + " " + key;
  // Binary, so that a value holding a NUL byte is kept whole rather than cut short.
  SecretValue* secret = secret_value_new(value->data(), static_cast<gssize>(value->size()), "text/plain");
  secret_password_store_binary_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error,
                                    "service", service_.c_str(), "account", name.c_str(), nullptr);
  secret_value_unref(secret);
  if (succeeded(error)) {
    remember(name, value);
  } else {
    forget(name);
  }
}

void KeychainSecrets::remember(const std::string& name, std::optional<std::string> value) {
  const std::lock_guard<std::mutex> hold(cacheLock_);
  cache_[name] = std::move(value);
}

void KeychainSecrets::forget(const std::string& name) {
  const std::lock_guard<std::mutex> hold(cacheLock_);
  cache_.erase(name);
}

}  // namespace sorvenix::platform::security
