/*
 * Runs a table of title and line pairs past repeatsTitle, which decides whether a body line merely
 * says the note's title again.
 */
#include "Notes/NotesPlugin/NotesPlugin.hpp"

#include <gtest/gtest.h>

namespace sorvenix::notes {
namespace {

TEST(RepeatsTitle, BlankLinesAndTheTitleWithoutItsSpacesRepeatIt) {
  struct Case {
    const char* title;
    const char* line;
    bool repeats;
  };
  // Spaces inside either string are ignored, case is not, and an empty title is repeated by a
  // blank line only.
  const Case cases[] = {
      {"Shopping", "", true},
      {"Shopping", " \t\u3000", true},
      {"Shopping", "Shopping", true},
      {"Shopping", " Shop ping ", true},
      {"Shop ping", "Shopping", true},
      {"Shopping", "shopping", false},
      {"Shopping", "Shopping list", false},
      {"", "anything", false},
      {"", "  ", true},
  };
  for (const Case& c : cases) {
    NoteStore::Note note;
    note.title = c.title;
    EXPECT_EQ(NotesPlugin::repeatsTitle(c.line, note), c.repeats) << '"' << c.title << "\" / \"" << c.line << '"';
  }
}

}  // namespace
}  // namespace sorvenix::notes
