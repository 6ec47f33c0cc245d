#include "Platform/Text/Text.hpp"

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
      piece.clear();
    } else {
      detail::appendUTF8(piece, decoded.codePoint);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

}  // namespace sorvenix::platform::text
