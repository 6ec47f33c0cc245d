// One note as read from the notes database. Its JSON form, the record of
// the plug-in's cache, has the member names as keys; "folder" and
// "paragraphs" are left out when absent and may be missing or null, every
// other key is required (kit/Codec.hpp).
#pragma once

#include "Notes/NotesStore/Paragraph.hpp"
#include "plugin-kit/Codec.hpp"

#include <optional>
#include <string>
#include <vector>

namespace sorvenix::notes::NoteStore {

struct Note {
  std::string id;                                    // the note's identifier, or "pk-" and its row's primary key
  std::string title;                                 // its title, or the first line of its text
  std::optional<std::string> folder;                 // the title of its folder
  double modified = 0;                               // seconds since 1970-01-01 00:00 UTC
  bool locked = false;                               // password-protected: text empty, no paragraphs
  std::string text;                                  // plain text, attachments left out; empty when unreadable
  std::optional<std::vector<Paragraph>> paragraphs;  // nullopt when locked or the styles do not fit the text

  bool operator==(const Note&) const = default;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("id", &Note::id),
                      kit::field("title", &Note::title),
                      kit::field("folder", &Note::folder),
                      kit::field("modified", &Note::modified),
                      kit::field("locked", &Note::locked),
                      kit::field("text", &Note::text),
                      kit::field("paragraphs", &Note::paragraphs)};
  }
};

}  // namespace sorvenix::notes::NoteStore
