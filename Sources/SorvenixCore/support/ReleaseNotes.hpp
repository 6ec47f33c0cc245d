// Release notes: a small Markdown dialect with one section per version.
//
//   ## 1.4.0 — 2025-03-02      a version heading: version, then its date
//   ### Search                 a group of changes
//   - Faster folder matching   a change ("- " or "* ")
//     across volumes           an indented line continues the change
//
// `parse` reads the whole text, `section` cuts out one version's raw text,
// `isDue` tells whether the running version's notes should be shown, and
// `isVersion` compares dotted version strings (the one member the system
// itself uses, for plug-in host versions and updates). All members are
// static, pure and thread-safe; none fails. Text is UTF-8: line ends are LF,
// CR, VT, FF, NEL and the Unicode line and paragraph separators (so CR LF
// gives an extra, harmless, empty line); blanks are tab and the space
// separators (Blanks.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core {

struct ReleaseNotes {
  struct Group {
    std::optional<std::string> title;  // none for changes before the version's first group heading
    std::vector<std::string> changes;
    bool operator==(const Group&) const = default;
  };

  std::string version;              // the heading's first word
  std::optional<std::string> date;  // its other words but dashes, joined by one space
  std::vector<Group> groups;
  bool operator==(const ReleaseNotes&) const = default;

  // The versions of the text in text order, each kept only when one of its
  // groups holds a change. Lines before the first version heading are
  // ignored, and so are blank lines, deeper headings and plain paragraphs.
  static std::vector<ReleaseNotes> parse(std::string_view text);

  // The raw text of version `of`'s section in `in`, without its heading,
  // trimmed of blanks and line ends; none when there is no such section or
  // it is blank. Only headings at the very start of a line count here.
  static std::optional<std::string> section(std::string_view of, std::string_view in);

  // Whether the notes of the running `version` are due: the user has been
  // onboarded, the version begins with a numeric character and has notes,
  // and it is newer than the `lastSeen` version (or none was seen).
  static bool isDue(std::string_view version, std::optional<std::string_view> lastSeen, bool onboarded,
                    const std::vector<ReleaseNotes>& notes);

  // Whether version `a` is older than `before`: dot-separated pieces (empty
  // pieces dropped) read as signed 64-bit integers, anything else or an
  // overflow as 0, compared piece by piece with missing pieces as 0.
  static bool isVersion(std::string_view a, std::string_view before);
};

}  // namespace sorvenix::core
