// Standard base64 (RFC 4648: "+" and "/", "=" padding, no line breaks) for
// the page marker, with a strict decoder: the length is a multiple of four,
// the last group is padded, and nothing outside the alphabet (white space
// and line breaks included) is accepted, nor a last group whose unused bits
// are not zero, so each byte string has exactly one accepted spelling.
// OpenSSL's decoders skip white space, hence this one.
//
// Threads: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::kit::base64 {

std::string encode(std::string_view bytes);

// The bytes of `text`; nothing when it is not strict base64 as above.
std::optional<std::string> decode(std::string_view text);

}  // namespace sorvenix::kit::base64
