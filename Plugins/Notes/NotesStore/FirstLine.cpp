#include "Notes/NotesStore/FirstLine.hpp"

#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"

#include <unicode/utf8.h>

namespace sorvenix::notes::NoteStore {
namespace {

bool endsLine(UChar32 c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string firstLine(std::string_view text) {
  const std::string valid = platform::text::repairUTF8(text);
  const auto* s = reinterpret_cast<const uint8_t*>(valid.data());
  const auto length = static_cast<int32_t>(valid.size());
  // A CR LF pair ends one line; read as two ends it would only add an
  // empty piece, and empty pieces are passed over anyway.
  int32_t at = 0;
  while (at < length) {
    int32_t start = at, end = at;
    while (at < length) {
      UChar32 c;
      U8_NEXT(s, at, length, c);
      if (endsLine(c)) break;
      end = at;
    }
    if (end == start) continue;
    // The first piece that is not empty is the line, even when it trims to
    // nothing.
    const std::string_view piece(valid.data() + start, static_cast<std::size_t>(end - start));
    return std::string(platform::text::trimmingBlanks(piece));
  }
  return "";
}

}  // namespace sorvenix::notes::NoteStore
