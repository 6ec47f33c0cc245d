/*
 * Ten base32 characters of five bits each: the id rests on the digest's first 50 bits.
 */
#include "Platform/Security/Signatures/TeamId.hpp"

#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"

namespace sorvenix::platform::security {

std::string teamIdOf(std::string_view publicKey) { return base32Text(sha256(publicKey)).substr(0, 10); }

}  // namespace sorvenix::platform::security
