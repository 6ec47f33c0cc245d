// One paragraph of a note, with the kind its paragraph style gives it.
#pragma once

#include <optional>
#include <string>

namespace sorvenix::notes::NoteStore {

struct Paragraph {
  enum class Kind { text, heading, bullet, numbered, checklist };

  Kind kind = Kind::text;
  std::string text;  // without its ending new line
  std::optional<bool> checked;  // for a checklist item whether it is done; nullopt for other kinds

  bool operator==(const Paragraph&) const = default;
};

}  // namespace sorvenix::notes::NoteStore
