// The title of an untitled note.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::notes::NoteStore {

// The first line of `text` that is not empty, trimmed of spaces (Unicode
// space separators) and tabs at both ends; "" when there is none. Lines end
// at LF, VT, FF, CR, CR LF, NEL (U+0085), U+2028 and U+2029. Ill-formed
// UTF-8 is read as U+FFFD.
std::string firstLine(std::string_view text);

}  // namespace sorvenix::notes::NoteStore
