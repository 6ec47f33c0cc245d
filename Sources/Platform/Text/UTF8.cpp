// UTF-8 validation and repair with U+FFFD replacement.
#include "Platform/Text/Text.hpp"
#include "Platform/Text/UTF8Decoding.hpp"

namespace sorvenix::platform::text {

namespace detail {

// p runs ahead over well-formed bytes while runStart stays behind; the run between them is copied
// in one piece when an ill-formed part or the end is reached. Requires: bytes does not view out,
// whose storage may move as it grows.
void appendRepaired(std::string& out, std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = begin + bytes.size();
  const auto* p = begin;
  const auto* runStart = p;  // start of the pending well-formed run
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const Decoded d = decodeOne(p, end);
    if (!d.wellFormed) {
      out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(p - runStart));
      appendUTF8(out, replacementCharacter);
      // The next run starts past the ill-formed bytes, which keeps them out of the result; p moves
      // by the same length below.
      runStart = p + d.length;
    }
    p += d.length;
  }
  out.append(reinterpret_cast<const char*>(runStart), static_cast<std::size_t>(end - runStart));
}

}  // namespace detail

bool isASCII(std::string_view bytes) { return detail::isASCII(bytes); }

bool isValidUTF8(std::string_view bytes) {
  std::size_t i = detail::asciiPrefixLength(bytes);
  if (i == bytes.size()) return true;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i;
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const detail::Decoded d = detail::decodeOne(p, end);
    if (!d.wellFormed) return false;
    p += d.length;
  }
  return true;
}

std::string repairUTF8(std::string_view bytes) {
  if (isValidUTF8(bytes)) return std::string(bytes);
  std::string out;
  // U+FFFD takes three bytes and may replace a single one, so FF FF grows to six; the spare 8
  // cover a few such cases, and append enlarges the string beyond that.
  out.reserve(bytes.size() + 8);
  detail::appendRepaired(out, bytes);
  return out;
}

}  // namespace sorvenix::platform::text
