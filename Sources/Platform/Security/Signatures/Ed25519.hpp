// Ed25519 keys and signatures through OpenSSL libcrypto. Public keys and
// signatures are raw bytes (32 and 64). No key is built in: a signing key
// always comes from a file its owner gives. Thread-safe; a SigningKey may be
// used by several threads at once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace sorvenix::platform::security {

inline constexpr std::size_t ed25519PublicKeyBytes = 32;
inline constexpr std::size_t ed25519SignatureBytes = 64;

class SigningKey {
 public:
  // The Ed25519 private key in the PEM file at `path`. nullopt with a
  // sentence in `error` when the file cannot be read or holds another kind
  // of key.
  static std::optional<SigningKey> fromPemFile(const std::string& path, std::string& error);

  // A new random key (for tests and tools that make keys).
  static SigningKey generate();

  // The key in PKCS#8 PEM form, as fromPemFile reads it.
  std::string pem() const;

  std::string publicKey() const;
  std::string sign(std::string_view message) const;

 private:
  struct Free {
    void operator()(EVP_PKEY* key) const;
  };
  explicit SigningKey(EVP_PKEY* key) : key_(key, Free{}) {}
  std::shared_ptr<EVP_PKEY> key_;
};

// True when `signature` is the Ed25519 signature of `message` by `publicKey`.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

}  // namespace sorvenix::platform::security
