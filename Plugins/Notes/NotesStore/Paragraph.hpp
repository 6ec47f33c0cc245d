// One paragraph of a note, with the kind its paragraph style gives it. Its
// JSON form (inside a note of the plug-in's cache) has the keys "kind" (the
// kind's name), "text" and "checked" (left out when absent).
#pragma once

#include "plugin-kit/Codec.hpp"

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace sorvenix::notes::NoteStore {

struct Paragraph {
  enum class Kind { text, heading, bullet, numbered, checklist };

  Kind kind = Kind::text;
  std::string text;             // without its ending new line
  std::optional<bool> checked;  // for a checklist item whether it is done; nullopt for other kinds

  bool operator==(const Paragraph&) const = default;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("kind", &Paragraph::kind), kit::field("text", &Paragraph::text),
                      kit::field("checked", &Paragraph::checked)};
  }
};

}  // namespace sorvenix::notes::NoteStore

template <>
struct sorvenix::kit::EnumStrings<sorvenix::notes::NoteStore::Paragraph::Kind> {
  using Kind = sorvenix::notes::NoteStore::Paragraph::Kind;
  static constexpr std::array<std::pair<Kind, std::string_view>, 5> cases{{{Kind::text, "text"},
                                                                           {Kind::heading, "heading"},
                                                                           {Kind::bullet, "bullet"},
                                                                           {Kind::numbered, "numbered"},
                                                                           {Kind::checklist, "checklist"}}};
};
