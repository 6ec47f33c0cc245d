// Signing an executable: writes its sidecar envelope (SignatureEnvelope.hpp)
// with the digest of its bytes, the Info.plist keys it embeds, the
// entitlements granted, the seal of the bundle around it when asked, and,
// unless ad hoc, the signer's key and signature.
// This is what sorvenix-codesign does for the packager. Thread-safe; two
// signers of one executable race like two writers of one file.
#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace sorvenix::platform::security {

// The signing identity that makes an ad-hoc envelope; any other identity is
// the path of an Ed25519 private key in PEM form.
inline constexpr std::string_view adhocIdentity = "-";

struct SigningRequest {
  std::string executable;
  std::string identity;
  boost::json::object entitlements;
  bool replace = false;  // overwrite an existing signature
  // The bundle folder holding the executable, to seal with it
  // (BundleSeal.hpp); a developer's signature without one is refused by
  // the verifier.
  std::optional<std::string> bundle = {};
};

class SigningError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `executable` + ".sig" atomically. Throws SigningError with a
// sentence naming the cause when the executable cannot be read, the key
// cannot be used, the executable is already signed and `replace` is false,
// the bundle cannot be sealed (sealBundle's sentence), an entitlement value
// or a path cannot be written as JSON, or the file cannot be written;
// nothing is changed then.
void signExecutable(const SigningRequest& request);

}  // namespace sorvenix::platform::security
