/*
 * Judges an executable by the envelope beside it and gathers what that envelope says.
 * readSigningInformation reads the embedded Info.plist and the envelope, then has checks compare
 * digest, sealed keys, signature and bundle in turn. The other fields are filled even when the
 * checks fail, so a caller must look at valid before relying on them.
 */
#include "Platform/Security/Signatures/CodeSignature.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Security/Signatures/BundleSeal.hpp"
#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Ed25519.hpp"
#include "Platform/Security/Signatures/EmbeddedInfo.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"
#include "Platform/Security/Signatures/SignatureEnvelope.hpp"
#include "Platform/Security/Signatures/TeamId.hpp"

namespace sorvenix::platform::security {
namespace {

bool checks(const SignatureEnvelope& envelope, int fd, const std::string& path,
            const std::optional<boost::json::object>& info) {
  const std::optional<std::string> digest = sha256OfFile(fd);
  // hexText writes lower case, so an envelope digest in upper case does not match.
  if (!digest || hexText(*digest) != envelope.sha256) return false;
  if (envelope.info != sealedInfo(info)) return false;
  // The ad hoc test comes first because such an envelope has no key or signature to dereference.
  if (!envelope.adhoc() && !ed25519Verify(*envelope.publicKey, signedBytes(envelope), *envelope.signature)) {
    return false;
  }
  // Last: it reads every file of the bundle.
  return !envelope.bundle || holdsSeal(path, *envelope.bundle);
}

}  // namespace

// Other keys are left out, so changing them doesn't affect the comparison in checks. Without a
// usable identifier the result is an empty object, not an absent one.
boost::json::object sealedInfo(const std::optional<boost::json::object>& infoPlist) {
  boost::json::object sealed;
  if (!infoPlist) return sealed;
  if (const boost::json::value* identifier = infoPlist->if_contains("CFBundleIdentifier");
      identifier && identifier->is_string()) {
    sealed["CFBundleIdentifier"] = *identifier;
  }
  return sealed;
}

SigningInformation readSigningInformation(int fd, const std::string& path) {
  SigningInformation information;
  information.info = readEmbeddedInfo(fd);
  const std::optional<std::string> text = files::readRegularFile(path + std::string(signatureSuffix), maxEnvelopeBytes);
  const std::optional<SignatureEnvelope> envelope = text ? decodeEnvelope(*text) : std::nullopt;
  // The embedded info is already set at this point and is returned without an envelope too.
  if (!envelope) return information;
  information.valid = checks(*envelope, fd, path, information.info);
  information.adhoc = envelope->adhoc();
  information.executableOnly = !envelope->adhoc() && !envelope->bundle;
  if (envelope->publicKey) information.teamId = teamIdOf(*envelope->publicKey);
  information.entitlements = envelope->entitlements;
  return information;
}

}  // namespace sorvenix::platform::security
