// The team id of a signing key. It is derived from the public key, never
// declared, so no envelope can claim another developer's team: the first ten
// characters of the base32 (RFC 4648, no padding) of SHA-256 of the raw
// public key. Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::platform::security {

std::string teamIdOf(std::string_view publicKey);

}  // namespace sorvenix::platform::security
