/*
 * Repairs the text, then walks it once by bytes, copying each or writing an escape instead.
 */
#include "sorvenix-cli/TerminalText.hpp"

#include <cstdio>

#include "Platform/Text/Text.hpp"

namespace sorvenix::cli {
namespace {

void appendEscape(std::string& out, const char* format, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, code);
  out += escape;
}

}  // namespace

std::string terminalText(std::string_view text, Layout layout) {
  const std::string repaired = platform::text::repairUTF8(text);
  std::string out;
  out.reserve(repaired.size());
  // Bytes suffice: in valid UTF-8, 0xc2 only ever leads a two-byte character. U+009B, stored as c2
  // 9b, takes the second branch, whose ++at skips the 9b.
  for (std::size_t at = 0; at < repaired.size(); ++at) {
    const auto byte = static_cast<unsigned char>(repaired[at]);
    const bool layoutPasses = layout == Layout::lineBreaks && (byte == '\n' || byte == '\t');
    if ((byte < 0x20 || byte == 0x7f) && !layoutPasses) {
      appendEscape(out, "\\x%02x", byte);
    } else if (byte == 0xc2 && at + 1 < repaired.size() && static_cast<unsigned char>(repaired[at + 1]) < 0xa0) {
      // U+0080 to U+009F: the second byte is the code point itself.
      appendEscape(out, "\\u%04x", static_cast<unsigned char>(repaired[++at]));
    } else {
      out += repaired[at];
    }
  }
  return out;
}

}  // namespace sorvenix::cli
