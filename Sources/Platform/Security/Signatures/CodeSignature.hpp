// Reading and checking the signature of an executable: what the platform's
// code-signing service answers elsewhere (is the static code valid, what
// does its signing information say), here from the sidecar envelope of
// SignatureEnvelope.hpp and the executable's own bytes.
//
// The executable is read through an open descriptor, so the bytes that are
// checked are the bytes a later execveat of that descriptor runs, whatever
// happens to the path meanwhile. Thread-safe.
#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <string>

namespace sorvenix::platform::security {

struct SigningInformation {
  // The envelope is well-formed, its digest is the executable's, it seals
  // the executable's own Info.plist keys, (unless ad hoc) its signature
  // verifies under its public key, and the bundle it seals, if any, holds
  // exactly what it lists (BundleSeal.hpp).
  bool valid = false;
  bool adhoc = false;                       // an envelope without key and signature
  // A developer's envelope that seals no bundle: the files beside the
  // executable, plugin.json first, are not its signer's word.
  bool executableOnly = false;
  std::optional<std::string> teamId;        // derived from the envelope's key
  boost::json::object entitlements;         // as the envelope states them, checked or not
  std::optional<boost::json::object> info;  // the embedded Info.plist
};

// The Info.plist keys an envelope seals: CFBundleIdentifier when it is text.
boost::json::object sealedInfo(const std::optional<boost::json::object>& infoPlist);

// The signature of the executable open at `fd` (readable, a regular file),
// whose path is `path`; its envelope is read from `path` + ".sig". A missing
// or malformed envelope gives everything false, absent or empty except the
// embedded Info.plist. A sealed bundle is found around `path` and read by
// its paths.
SigningInformation readSigningInformation(int fd, const std::string& path);

}  // namespace sorvenix::platform::security
