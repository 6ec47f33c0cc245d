// Internal to IcsEventStore: content lines too long to hand to libical.
//
// libical reads a physical line in time that grows with the square of its
// length (a 30 MiB line takes minutes), and every property's text is
// copied into each record and line made from it. A content line (a
// physical line with the folded lines that continue it) longer than
// maxContentLineBytes is therefore left out before libical reads the file;
// the item keeps its other properties.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvenix::calendar::ics {

inline constexpr std::size_t maxContentLineBytes = 64 * 1024;

struct LongLines {
  std::string kept;         // the text without them; empty when none was found
  std::size_t dropped = 0;  // content lines left out
  std::size_t longest = 0;  // bytes of the longest of them, unfolded
};

// The content lines of `text` longer than maxContentLineBytes (unfolded,
// without their line ends), taken out whole. Lines end at LF, a CR before
// it belonging to the end; a line starting with a space or a tab continues
// the one before. Pure; linear in the text.
LongLines withoutLongLines(std::string_view text);

}  // namespace sorvenix::calendar::ics
