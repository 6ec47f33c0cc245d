// Conversions between UTF-8 and UTF-16, and UTF-16 offsets of UTF-8 text.
#include "Platform/Text/Text.hpp"
#include "Platform/Text/UTF8Decoding.hpp"

namespace sorvenix::platform::text {

namespace {

// Requires: cp is at most U+10FFFF and no surrogate, as decodeOne yields; a surrogate would be
// written unchanged.
void appendUTF16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // Taking off 0x10000 leaves 20 bits, ten for each unit: U+1F600 leaves 0xF600, whose halves
    // 0x3D and 0x200 give D83D DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
  }
}

// UTF-16 units of the repaired form of bytes[0, byteLimit), byteLimit
// clamped to the size. A limit inside a sequence counts that sequence.
std::size_t utf16UnitsBelow(std::string_view bytes, std::size_t byteLimit) {
  if (byteLimit > bytes.size()) byteLimit = bytes.size();
  const std::size_t ascii = detail::asciiPrefixLength(bytes.substr(0, byteLimit));
  std::size_t units = ascii;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + ascii;
  const auto* limit = reinterpret_cast<const unsigned char*>(bytes.data()) + byteLimit;
  // Decoding may read past limit up to the end of the text: a four-byte sequence cut at limit
  // would look ill-formed and count one unit, not two.
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
  while (p < limit) {
    if (*p < 0x80) {
      ++p;
      ++units;
      continue;
    }
    const detail::Decoded d = detail::decodeOne(p, end);
    units += d.codePoint >= 0x10000 ? 2 : 1;
    p += d.length;
  }
  return units;
}

}  // namespace

std::u16string toUTF16(std::string_view bytes) {
  std::u16string out;
  // Enough for any input: a unit comes from at least one byte, and the two units of a surrogate
  // pair come from four.
  out.reserve(bytes.size());
  const std::size_t ascii = detail::asciiPrefixLength(bytes);
  for (std::size_t i = 0; i < ascii; ++i) out.push_back(static_cast<char16_t>(bytes[i]));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + ascii;
  const auto* end = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size();
  while (p < end) {
    const detail::Decoded d = detail::decodeOne(p, end);
    appendUTF16(out, d.codePoint);
    p += d.length;
  }
  return out;
}

std::string fromUTF16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  const std::size_t size = units.size();
  for (std::size_t i = 0; i < size; ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      // The size test comes before units[i + 1] is read, so a high surrogate at the very end
      // counts as unpaired.
      const bool pairs = cp <= 0xDBFF && i + 1 < size && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF;
      if (pairs) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra ++i then skips the low
        // surrogate already used.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else {
        cp = detail::replacementCharacter;  // lone surrogate
      }
    }
    detail::appendUTF8(out, cp);
  }
  return out;
}

std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset) { return utf16UnitsBelow(utf8, byteOffset); }

std::size_t utf16Length(std::string_view bytes) { return utf16UnitsBelow(bytes, bytes.size()); }

}  // namespace sorvenix::platform::text
