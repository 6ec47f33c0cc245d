// The signature of an executable: a sidecar file `<executable>.sig` beside
// it, holding one JSON object with these members, in this order:
//
//   format        1
//   sha256        lower-case hex of SHA-256 of the executable's bytes
//   info          the Info.plist keys the checks read (sealedInfo)
//   entitlements  the entitlement keys and values, as granted
//   bundle        optional: the seal of the bundle around the executable
//                 (BundleSeal.hpp), {"executable": its path in the bundle,
//                 "files": {path in the bundle: sealed value, ...}}
//   publicKey     the signer's raw Ed25519 public key, base64
//   signature     Ed25519 by that key over signedBytes(envelope), base64
//
// An envelope with neither publicKey nor signature is ad hoc: it seals the
// bytes but names nobody. Without `bundle` the signature covers the
// executable alone: a developer's signature then says nothing of the
// manifest beside it, and the verifier refuses it. The signature covers the compact JSON of every
// member before it, as written by encodeEnvelope, so the checker re-encodes
// what it decoded and verifies exactly what it will act on.
//
// Pure value and functions; thread-safe.
#pragma once

#include "Platform/Security/Signatures/BundleSeal.hpp"

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

inline constexpr std::string_view signatureSuffix = ".sig";

// Sidecars are a few hundred bytes, a few kilobytes with the bundle's files
// listed; even maxSealedEntries long paths stay well below this.
inline constexpr std::size_t maxEnvelopeBytes = 32 << 20;

struct SignatureEnvelope {
  std::string sha256;  // 64 lower-case hex digits
  boost::json::object info;
  boost::json::object entitlements;
  std::optional<BundleSeal> bundle;
  std::optional<std::string> publicKey;  // raw bytes
  std::optional<std::string> signature;  // raw bytes

  bool adhoc() const { return !publicKey && !signature; }
};

// Decodes a sidecar's text. nullopt unless it is one JSON object of format 1
// with exactly the members above, of their types, the digest in hex, the
// bundle's paths and values as isSealedPath and isSealedValue allow (at
// most maxSealedEntries), and the key and signature (both or neither)
// canonical base64 of their sizes.
std::optional<SignatureEnvelope> decodeEnvelope(std::string_view text);

// The bytes the signature covers: the compact JSON of the envelope without
// `signature`. Empty when a value cannot be written as JSON (a non-finite
// number), which no decoded envelope holds.
std::string signedBytes(const SignatureEnvelope& envelope);

// The sidecar's text: the compact JSON of the whole envelope.
std::string encodeEnvelope(const SignatureEnvelope& envelope);

}  // namespace sorvenix::platform::security
