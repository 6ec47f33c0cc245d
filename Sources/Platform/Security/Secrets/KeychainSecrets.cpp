#include "Platform/Security/Secrets/KeychainSecrets.hpp"

#include <cstdio>

#include "Platform/SharedLibraries/SharedLibrary.hpp"
#include "Platform/Text/Text.hpp"

#include <libsecret/secret.h>

namespace sorvenix::platform::security {
namespace {

// libsecret's calls, from the library loaded at the first use of a secret:
// it brings GLib, GObject and GIO, which would otherwise be loaded at every
// start of the programs that host plug-ins, most of which never read one.
struct SecretService {
  decltype(&secret_password_lookup_binary_sync) lookup;
  decltype(&secret_password_store_binary_sync) store;
  decltype(&secret_password_clear_sync) clear;
  decltype(&secret_value_new) newValue;
  decltype(&secret_value_get) bytes;
  decltype(&secret_value_unref) unref;
  decltype(&g_error_free) freeError;  // GLib's, reached through libsecret's dependencies
};

// nullptr when libsecret cannot be loaded: said once on standard error, and
// then the keyring reads as empty and keeps nothing, as without a service.
const SecretService* secretService() {
  static const std::optional<SecretService> loaded = []() -> std::optional<SecretService> {
    std::string why;
    const std::optional<SharedLibrary> library = SharedLibrary::open("libsecret-1.so.0", &why);
    SecretService service{};
    if (library && library->bind(service.lookup, "secret_password_lookup_binary_sync") &&
        library->bind(service.store, "secret_password_store_binary_sync") &&
        library->bind(service.clear, "secret_password_clear_sync") &&
        library->bind(service.newValue, "secret_value_new") && library->bind(service.bytes, "secret_value_get") &&
        library->bind(service.unref, "secret_value_unref") && library->bind(service.freeError, "g_error_free")) {
      return service;
    }
    if (library) why = "libsecret-1.so.0 lacks a function it should have";
    std::fprintf(stderr, "secrets are not kept: %s\n", why.c_str());
    return std::nullopt;
  }();
  return loaded ? &*loaded : nullptr;
}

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
bool succeeded(const SecretService& service, GError* error) {
  if (!error) return true;
  service.freeError(error);
  return false;
}

}  // namespace

std::optional<std::string> KeychainSecrets::secret(const std::string& key, const std::string& pluginId) {
  const SecretService* service = secretService();
  if (!service) return std::nullopt;
  const std::string name = secretName(pluginId, key);
  GError* error = nullptr;
  SecretValue* found =
      service->lookup(&schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(), nullptr);
  if (!succeeded(*service, error) || !found) return std::nullopt;
  std::optional<std::string> value;
  gsize length = 0;
  const gchar* bytes = service->bytes(found, &length);
  const std::string_view text(bytes, length);
  if (text::isValidUTF8(text)) value = std::string(text);
  service->unref(found);
  return value;
}

void KeychainSecrets::setSecret(const std::optional<std::string>& value, const std::string& key,
                                const std::string& pluginId) {
  const SecretService* service = secretService();
  if (!service) return;
  const std::string name = secretName(pluginId, key);
  GError* error = nullptr;
  if (!value || value->empty()) {
    service->clear(&schema(), nullptr, &error, "service", service_.c_str(), "account", name.c_str(), nullptr);
    succeeded(*service, error);  // a failure leaves the keyring as it was, unreported
    return;
  }
  const std::string label = service_ + ": " + pluginId + " " + key;
  // Binary, so that a value holding a NUL byte is kept whole rather than cut short.
  SecretValue* secret = service->newValue(value->data(), static_cast<gssize>(value->size()), "text/plain");
  service->store(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error, "service",
                 service_.c_str(), "account", name.c_str(), nullptr);
  service->unref(secret);
  succeeded(*service, error);  // as above
}

void KeychainSecrets::removeAll(const std::string& pluginId, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) setSecret(std::nullopt, key, pluginId);
}

}  // namespace sorvenix::platform::security
