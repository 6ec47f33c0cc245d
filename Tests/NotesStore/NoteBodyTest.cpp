/*
 * Checks how a stored note body becomes text, paragraphs and a first line, using messages built
 * field by field with small helpers. Each table row passes one body to both the text reader and
 * the paragraph reader, so the two answers are compared on the same bytes. A second test hands a
 * built message to protoc and gzip, which keeps the helpers and the readers from agreeing on a
 * shared mistake. The last test applies the first-line rule to plain strings with no body around
 * them.
 */
#include "Notes/NotesStore/NoteBody.hpp"

#include "NotesStore/NoteBodies.hpp"
#include "Notes/NotesStore/FirstLine.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::notes {
namespace {

using NoteStore::Paragraph;
using Kind = NoteStore::Paragraph::Kind;
using sorvenix::testing::runShellCommand;
using sorvenix::testing::TemporaryFolder;
using testing::bytesField;
using testing::gzip;
using testing::noteMessage;
using testing::Run;
using testing::varintField;

using Paragraphs = std::vector<Paragraph>;

// The third member is the done mark. It stays nullopt for every kind but a checklist, so a
// paragraph that wrongly carries a mark fails the comparison.
Paragraph text(std::string t) { return {Kind::text, std::move(t), std::nullopt}; }
Paragraph heading(std::string t) { return {Kind::heading, std::move(t), std::nullopt}; }
Paragraph bullet(std::string t) { return {Kind::bullet, std::move(t), std::nullopt}; }
Paragraph numbered(std::string t) { return {Kind::numbered, std::move(t), std::nullopt}; }
Paragraph checklist(std::string t, bool done) { return {Kind::checklist, std::move(t), done}; }

// A body whose note holds `note` bytes as they are.
std::string bodyWithNote(const std::string& note) { return gzip(bytesField(2, bytesField(3, note))); }

// A run is written as {length, style type, done mark}, and trailing parts may be left out. Lengths
// include line feeds: in "A\nB" with {{2, 1}, {1}}, the first run covers "A" and its line feed
// with type 1, a heading, and the second covers "B" with no style, plain text.
TEST(NoteBody, TextAndParagraphsOfNotes) {
  struct Case {
    const char* what;
    std::string body;
    // nullopt means that no note text was found, which differs from a note whose text is the empty
    // string.
    std::optional<std::string> text;
    // nullopt beside a present text means that the runs do not cover the text exactly, so the text
    // is still readable but cannot be split into styled paragraphs.
    std::optional<Paragraphs> paragraphs;
  };
  // The emoji row needs a run of 3 because the emoji takes two UTF-16 units and the line feed one.
  // The attachment row needs 4 for "x", the mark U+FFFC, "y" and the line feed, though the mark is
  // gone from the result. For "A\nB", which is 3 units, runs adding up to 2 or 4 are both refused.
  // Literals such as "a\xFF" "b" are split because a hex escape would otherwise take the "b" as
  // another digit.
  const std::vector<Case> cases = {
      {"a heading, then text", gzip(noteMessage("A\nB", {{2, 1}, {1}})), "A\nB", Paragraphs{heading("A"), text("B")}},
      {"a final line feed makes no empty paragraph", gzip(noteMessage("A\n", {{2, 103, 1}})), "A\n",
       Paragraphs{checklist("A", true)}},
      {"checklist done marks", gzip(noteMessage("a\nb\nc\nd\n", {{2, 103, 1}, {2, 103, 0}, {2, 103, 2}, {2, 103}})),
       "a\nb\nc\nd\n",
       Paragraphs{checklist("a", true), checklist("b", false), checklist("c", false), checklist("d", false)}},
      {"every style type",
       gzip(noteMessage("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n",
                        {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 99}, {2, 100}, {2, 101}, {2, 102}, {2}})),
       "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       Paragraphs{heading("0"), heading("1"), heading("2"), text("3"), text("4"), text("5"), bullet("6"), bullet("7"),
                  numbered("8"), text("9")}},
      {"a style without a type",
       bodyWithNote(bytesField(2, "x") + bytesField(5, varintField(1, 1) + bytesField(2, ""))), "x",
       Paragraphs{text("x")}},
      {"a paragraph takes the style of its first unit", gzip(noteMessage("AB\nC", {{1, 1}, {2, 100}, {1, 102}})),
       "AB\nC", Paragraphs{heading("AB"), numbered("C")}},
      {"an empty paragraph takes the style of its line feed", gzip(noteMessage("A\n\nB", {{2, 1}, {1, 100}, {1}})),
       "A\n\nB", Paragraphs{heading("A"), bullet(""), text("B")}},
      {"runs count UTF-16 units", gzip(noteMessage("\xF0\x9F\x98\x80\nb", {{3, 102}, {1}})), "\xF0\x9F\x98\x80\nb",
       Paragraphs{numbered("\xF0\x9F\x98\x80"), text("b")}},
      {"attachment marks are counted, then removed", gzip(noteMessage("x\xEF\xBF\xBCy\nz", {{4, 100}, {1}})), "xy\nz",
       Paragraphs{bullet("xy"), text("z")}},
      {"ill-formed UTF-8",
       gzip(noteMessage("a\xFF"
                        "b",
                        {{3}})),
       "a\xEF\xBF\xBD"
       "b",
       Paragraphs{text("a\xEF\xBF\xBD"
                       "b")}},
      {"runs one unit short", gzip(noteMessage("A\nB", {{2, 1}})), "A\nB", std::nullopt},
      {"runs past the text", gzip(noteMessage("A\nB", {{2}, {2}})), "A\nB", std::nullopt},
      {"a run without a length", bodyWithNote(bytesField(2, "A") + bytesField(5, bytesField(2, varintField(1, 1)))),
       "A", std::nullopt},
      {"no runs", gzip(noteMessage("A", {})), "A", std::nullopt},
      {"an empty text", gzip(noteMessage("", {})), "", std::nullopt},
      {"a bare message opening with field 1", std::string("\x0A\x00", 2) + noteMessage("bare", {{4}}), "bare",
       Paragraphs{text("bare")}},
      {"a bare message opening otherwise", noteMessage("bare", {{4}}), std::nullopt, std::nullopt},
      {"no text field", bodyWithNote(bytesField(5, varintField(1, 0))), std::nullopt, std::nullopt},
      {"no note", gzip(bytesField(2, bytesField(4, "x"))), std::nullopt, std::nullopt},
      {"no document", gzip(bytesField(3, bytesField(3, bytesField(2, "x")))), std::nullopt, std::nullopt},
      {"neither gzip nor a message", "hello, this is not a note body", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the row in a failure of either expectation below, as the bodies themselves are mostly
    // unreadable bytes.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NoteStore::text(c.body), c.text);
    EXPECT_EQ(NoteStore::paragraphs(c.body), c.paragraphs);
  }
}

TEST(NoteBody, BodiesWrittenHereAreWhatTheStandardToolsRead) {
  TemporaryFolder tmp;
  // "Groceries" and its line feed make 10 units and "milk" makes 4, so the two runs cover the text
  // exactly.
  const std::string message = noteMessage("Groceries\nmilk", {{10, 1}, {4, 103, 1}});
  const std::string file = tmp.write("note.pb", message);
  // Raw decoding needs no schema, so the nesting is judged by field numbers alone. Error output is
  // merged in, so a failing protoc shows its message in the comparison.
  EXPECT_EQ(runShellCommand("protoc --decode_raw < " + file + " 2>&1").output,
            "1: 0\n"
            "2 {\n"
            "  2: 0\n"
            "  3 {\n"
            "    2: \"Groceries\\nmilk\"\n"
            "    5 {\n"
            "      1: 10\n"
            "      2 {\n"
            "        1: 1\n"
            "      }\n"
            "    }\n"
            "    5 {\n"
            "      1: 4\n"
            "      2 {\n"
            "        1: 103\n"
            "        5 {\n"
            "          2: 1\n"
            "        }\n"
            "      }\n"
            "    }\n"
            "    9 {\n"
            "      1: 1\n"
            "    }\n"
            "  }\n"
            "}\n");

  // The same message packed by the gzip program, which also stores the
  // file's name in the header.
  const auto packed = runShellCommand("gzip -N -c " + file);
  ASSERT_EQ(packed.status, 0);
  EXPECT_EQ(NoteStore::text(packed.output), "Groceries\nmilk");
  // The parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(NoteStore::paragraphs(packed.output), (Paragraphs{heading("Groceries"), checklist("milk", true)}));
}

// Empty lines are skipped first and the line found is trimmed afterwards. The order matters: in
// "\n   \nword" the line of spaces is chosen, and trimming it leaves "" rather than "word".
TEST(NoteBody, FirstLineIsTheFirstLineThatIsNotEmptyTrimmed) {
  const std::pair<std::string, std::string> cases[] = {
      {"\n\n  Shopping list \nmilk", "Shopping list"},
      {"", ""},
      {"\n\r\n", ""},
      {"\n   \nword", ""},  // the line of spaces is the first that is not empty
      {"\r\nA\nB", "A"},
      {"\vA", "A"},
      {"\fA", "A"},
      {"\rA", "A"},
      {"\xC2\x85"
       "A",
       "A"},  // NEL
      {"\xE2\x80\xA8"
       "A",
       "A"},  // LINE SEPARATOR
      {"A\xE2\x80\xA9"
       "B",
       "A"},                                              // PARAGRAPH SEPARATOR
      {"\t\xC2\xA0\xE3\x80\x80X Y\xE2\x80\x83 ", "X Y"},  // tab, no-break, ideographic and em spaces
      {"\xE2\x80\x8BX", "\xE2\x80\x8BX"},                 // a zero-width space is no space separator
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& [text, line] : cases) EXPECT_EQ(NoteStore::firstLine(text), line) << text;
}

}  // namespace
}  // namespace sorvenix::notes
