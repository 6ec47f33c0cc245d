/*
 * Wraps OpenSSL's Ed25519 keys for making, loading, writing out, signing and verifying. A
 * SigningKey shares ownership of its OpenSSL key, so copies refer to the same key and the last one
 * frees it. Verification needs no SigningKey: it builds a short-lived public key from raw bytes.
 */
#include "Platform/Security/Signatures/Ed25519.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace sorvenix::platform::security {
namespace {

struct SignContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using SignContext = std::unique_ptr<EVP_MD_CTX, SignContextFree>;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

}  // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

std::optional<SigningKey> SigningKey::fromPemFile(const std::string& path, std::string& error) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    error = "can't read the key file " + path;
    return std::nullopt;
  }
  // With no callback given, OpenSSL's default one asks for the passphrase of an encrypted key on
  // the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) {
    error = path + " holds no private key in PEM form";
    return std::nullopt;
  }
  // PEM can hold RSA or EC keys as well, and the rest of the class relies on Ed25519 sizes. The
  // key has no owner yet, so it is freed by hand.
  if (EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
    EVP_PKEY_free(key);
    error = path + " holds no Ed25519 key";
    return std::nullopt;
  }
  return SigningKey(key);
}

SigningKey SigningKey::generate() {
  SigningKey made(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  return made;
}

// The null cipher leaves the PEM text unencrypted, so whoever stores it has to protect it.
std::string SigningKey::pem() const {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the memory BIO, so they are copied out before it is freed on return.
  return std::string(data, static_cast<std::size_t>(length));
}

std::string SigningKey::publicKey() const {
  std::string raw(ed25519PublicKeyBytes, '\0');
  std::size_t length = raw.size();
  EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
  raw.resize(length);
  return raw;
}

// Returns an empty string when OpenSSL fails; ed25519Verify refuses that by its length.
std::string SigningKey::sign(std::string_view message) const {
  std::string signature(ed25519SignatureBytes, '\0');
  std::size_t length = signature.size();
  SignContext context(EVP_MD_CTX_new());
  // Ed25519 hashes internally: no digest is named, and the message goes in whole.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    return {};
  }
  signature.resize(length);
  return signature;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  // Sizes are tested before OpenSSL sees the bytes, so a key or signature of the wrong length is
  // simply not valid.
  if (publicKey.size() != ed25519PublicKeyBytes || signature.size() != ed25519SignatureBytes) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size());
  if (!key) return false;
  SignContext context(EVP_MD_CTX_new());
  // Only a result of 1 means verified: OpenSSL gives 0 for a mismatch and may give a negative
  // number for other errors, which would count as true if used as a bool.
  const bool ok =
      context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
      EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace sorvenix::platform::security
