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
  GError* error = nullptr;
  SecretValue* found = secret_password_lookup_binary_sync(&schema(), nullptr, &error, "service", service_.c_str(),
                                                          "account", name.c_str(), nullptr);
  if (!succeeded(error) || !found) return std::nullopt;
  std::optional<std::string> value;
  gsize length = 0;
  const gchar* bytes = secret_value_get(found, &length);
  const std::string_view text(bytes, length);
  if (text::isValidUTF8(text)) value = std::string(text);
  secret_value_unref(found);
  return value;
}

void KeychainSecrets::setSecret(const std::optional<std::string>& value, const std::string& key,
                                const std::string& pluginId) {
  const std::string name = secretName(pluginId, key);
  GError* error = nullptr;
  if (!value || value->empty()) {
    secret_password_clear_sync(&schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(),
                               nullptr);
    succeeded(error);  // a failure leaves the keyring as it was, unreported
    return;
  }
  const std::string label = service_ + ": " + pluginId + " " + key;
  // Binary, so that a value holding a NUL byte is kept whole rather than cut short.
  SecretValue* secret = secret_value_new(value->data(), static_cast<gssize>(value->size()), "text/plain");
  secret_password_store_binary_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error,
                                    "service", service_.c_str(), "account", name.c_str(), nullptr);
  secret_value_unref(secret);
  succeeded(error);  // as above
}

void KeychainSecrets::removeAll(const std::string& pluginId, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) setSecret(std::nullopt, key, pluginId);
}

}  // namespace sorvenix::platform::security
