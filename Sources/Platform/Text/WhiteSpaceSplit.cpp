/*
 * Two ways to cut a text into non-empty pieces: one decodes code points and copies the pieces into
 * new strings, the other searches for one byte and returns views into the caller's bytes.
 */
#include "Platform/Text/Text.hpp"

#include <algorithm>

#include "Platform/Text/UTF8Decoding.hpp"

#include <unicode/uchar.h>

namespace sorvenix::platform::text {

std::vector<std::string> splitAtWhiteSpace(std::string_view bytes) {
  std::vector<std::string> pieces;
  std::string piece;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const detail::Decoded decoded = detail::decodeOne(p, end);
    p += decoded.length;
    if (u_hasBinaryProperty(static_cast<UChar32>(decoded.codePoint), UCHAR_WHITE_SPACE)) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string has an unspecified value, so it is emptied before reuse.
      piece.clear();
    } else {
      detail::appendUTF8(piece, decoded.codePoint);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<std::string_view> splitAt(std::string_view bytes, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    // min turns npos into the size, so the last piece ends with the text and start then passes it,
    // ending the loop.
    const std::size_t end = std::min(bytes.find(separator, start), bytes.size());
    if (end > start) pieces.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace sorvenix::platform::text
