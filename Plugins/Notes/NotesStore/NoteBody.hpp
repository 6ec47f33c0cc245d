// The text and paragraphs of a note body: a gzip stream (or, rarely, the
// bare bytes) of a protocol-buffers message in which field 2 is the
// document, its field 3 the note, the note's field 2 its UTF-8 text and its
// fields 5 the attribute runs that cover the text in order. A run's field 1
// is its length in UTF-16 code units and its field 2 its paragraph style:
// the style's field 1 the type (0-2 heading, 100 and 101 bullet, 102
// numbered, 103 checklist, anything else text), its field 5 the checklist
// item, whose field 2 is 1 when the item is done.
//
// Bodies are outside input: nothing here fails, a malformed body gives
// nullopt or less. Each function decodes the body on its own. Pure and
// thread-safe.
#pragma once

#include "Notes/NotesStore/Paragraph.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::notes::NoteStore {

// The note's text, ill-formed UTF-8 replaced by U+FFFD, without the
// U+FFFC marks that hold the places of attachments. nullopt when the body
// is neither gzip nor a bare message (first byte 0A), or lacks the
// document, the note or its text.
std::optional<std::string> text(std::string_view body);

// The note's paragraphs: the text split at its line feeds (a final line
// feed makes no empty paragraph), each taking the style of the run that
// holds its first code unit (an empty one, of the run holding its line
// feed), U+FFFC removed after the runs are counted. nullopt when `text`
// would be, when the text is empty, or when the runs lack a length, reach
// past the text or do not cover it whole.
std::optional<std::vector<Paragraph>> paragraphs(std::string_view body);

}  // namespace sorvenix::notes::NoteStore
