/*
 * Builds the envelope of an executable and writes it as a sidecar file. An existing signature is
 * ruled out first unless it may be replaced; then the facts to seal are gathered, the key, if
 * there is one, signs them, and the text is encoded. The sidecar is replaced only after all of
 * that has succeeded, so an earlier failure throws with the old one untouched.
 */
#include "Platform/Security/Signatures/Signer.hpp"

#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Security/Signatures/BundleSeal.hpp"
#include "Platform/Security/Signatures/CodeSignature.hpp"
#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Ed25519.hpp"
#include "Platform/Security/Signatures/EmbeddedInfo.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"
#include "Platform/Security/Signatures/SignatureEnvelope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvenix::platform::security {
namespace {

SignatureEnvelope envelopeOf(const SigningRequest& request) {
  // O_NONBLOCK keeps the open from waiting on a FIFO until the type test below refuses it. Digest
  // and embedded info are read through this one descriptor, so they describe the same file even if
  // the path is replaced meanwhile.
  const files::FileDescriptor file(open(request.executable.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (file.get() < 0 || fstat(file.get(), &st) != 0) {
    throw SigningError(request.executable + ": " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw SigningError(request.executable + " is not a file");
  const std::optional<std::string> digest = sha256OfFile(file.get());
  if (!digest) throw SigningError(request.executable + ": " + std::strerror(errno));
  SignatureEnvelope envelope;
  envelope.sha256 = hexText(*digest);
  envelope.info = sealedInfo(readEmbeddedInfo(file.get()));
  envelope.entitlements = request.entitlements;
  if (request.bundle) {
    std::string error;
    envelope.bundle = sealBundle(*request.bundle, request.executable, error);
    if (!envelope.bundle) throw SigningError(error);
  }
  return envelope;
}

}  // namespace

void signExecutable(const SigningRequest& request) {
  const std::string sidecar = request.executable + std::string(signatureSuffix);
  struct stat existing {};
  // lstat looks at the name itself, so even a dangling link counts as an existing signature.
  if (!request.replace && lstat(sidecar.c_str(), &existing) == 0) {
    throw SigningError(request.executable + " is already signed");
  }
  SignatureEnvelope envelope = envelopeOf(request);
  if (request.identity != adhocIdentity) {
    std::string error;
    const std::optional<SigningKey> key = SigningKey::fromPemFile(request.identity, error);
    if (!key) throw SigningError(error);
    // Set before signing, because signedBytes includes the public key.
    envelope.publicKey = key->publicKey();
    envelope.signature = key->sign(signedBytes(envelope));
    if (envelope.signature->size() != ed25519SignatureBytes) throw SigningError("the key failed to sign");
  }
  const std::string text = encodeEnvelope(envelope);
  // If the envelope has no JSON form, signedBytes was empty too and the key signed nothing;
  // stopping here keeps that signature from being written.
  if (text.empty()) {
    throw SigningError("the entitlements hold a value that JSON cannot hold, or a bundle's file name isn't UTF-8");
  }
  // The result is itself the error number, with 0 for success.
  if (const int error = files::replaceFile(sidecar, text); error != 0) {
    throw SigningError(sidecar + ": " + std::strerror(error));
  }
  // A signature is no secret: whoever may run the program may check it.
  chmod(sidecar.c_str(), 0644);
}

}  // namespace sorvenix::platform::security
