// The gzip reader for note bodies: an RFC 1952 header parsed here, its raw
// DEFLATE data (RFC 1951) inflated through zlib.
//
// A body is outside input. The header's flags are trusted only as far as
// the bytes go; the CRC-32, the header CRC and the reserved flag bits are
// not checked. The output is cut at the larger of the trailer's ISIZE and
// 64, plus 16 bytes, and never exceeds `maxOutput`, whatever size a damaged
// trailer claims; memory grows only with what the data can actually
// inflate to. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::notes::NoteStore {

// The most any body inflates to.
inline constexpr std::size_t maxOutput = std::size_t{64} << 20;

// The inflated bytes of the gzip stream `body`; nullopt when it is 18 bytes
// or shorter, lacks the magic 1F 8B or method 8, its header runs into the
// 8-byte trailer, its data does not decode, or it decodes to nothing. Data
// that ends early (a cut stream) gives the bytes inflated up to the cut.
std::optional<std::string> gunzip(std::string_view body);

}  // namespace sorvenix::notes::NoteStore
