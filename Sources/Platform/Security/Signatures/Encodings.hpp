// Text forms of binary values in signature envelopes: lower-case hex for
// digests, standard base64 for keys and signatures, and the base32 of
// RFC 4648 (upper case, no padding) that team ids are cut from. Pure and
// thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

std::string hexText(std::string_view bytes);

std::string base64Text(std::string_view bytes);

// The bytes of canonical base64 text (padded, no white space, no line
// breaks); nullopt for anything else, so that one value has one spelling.
std::optional<std::string> base64Bytes(std::string_view text);

std::string base32Text(std::string_view bytes);

}  // namespace sorvenix::platform::security
