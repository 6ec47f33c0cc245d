/*
 * Writes small databases, and a few files that are none, into temporary folders, reads them with
 * NoteStore::read and compares the notes or the failure text that comes back. Rows come from the
 * NotesDatabase fixture, or from plain CREATE TABLE statements where the schema has to be wrong.
 * Results are keyed or sorted by id before they are compared, so the order of rows does not
 * matter, and failures pass through failureOf, which turns the exception into text. Each test has
 * folders of its own, so nothing carries over between them.
 */
#include "Notes/NotesStore/DatabaseReader.hpp"

#include "NotesStore/NoteBodies.hpp"
#include "NotesStore/NotesDatabase.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>

namespace sorvenix::notes {
namespace {

using NoteStore::Note;
using NoteStore::Paragraph;
using Kind = NoteStore::Paragraph::Kind;
using sorvenix::testing::TemporaryFolder;
using testing::NotesDatabase;
using Schema = testing::NotesDatabase::Schema;
using NoteRow = testing::NotesDatabase::NoteRow;

// Seconds from 1970 to 2001, where the database counts from.
constexpr double since1970 = 978307200;

// Run lengths must add up to the text, newlines included: "Groceries\nmilk" takes 10 and 4, as the
// newline belongs to the first paragraph's run. With no runs the text is still readable, but the
// note is expected to have no paragraphs.
std::string body(std::string_view text, const std::vector<testing::Run>& runs) {
  return testing::gzip(testing::noteMessage(text, runs));
}

// Gives the description of the ReadError thrown for `path`, or an empty string when the read
// succeeds, so a comparison with an expected message also fails if nothing was thrown. Exceptions
// of other types are let through and fail the test.
std::string failureOf(const std::string& path) {
  try {
    NoteStore::read(path);
  } catch (const NoteStore::ReadError& error) {
    // The error offers its text in two ways, and each failure that comes through here checks that
    // they agree.
    EXPECT_STREQ(error.what(), error.description().c_str());
    return error.description();
  }
  return "";
}

// Keys the notes by id. emplace keeps the first of two equal ids and returns false for the second,
// so a duplicate fails the test instead of silently disappearing.
std::map<std::string, Note> byId(const std::vector<Note>& notes) {
  std::map<std::string, Note> map;
  for (const Note& note : notes) EXPECT_TRUE(map.emplace(note.id, note).second) << note.id;
  return map;
}

// All rows go into one database and are read once, so a row that is skipped or has a bad body must
// not disturb the others. Rows added to the table need ids that differ from the rest.
TEST(NotesDatabase, EachRowBecomesANoteOrIsSkipped) {
  TemporaryFolder tmp;
  NotesDatabase db(tmp / "NoteStore.sqlite", Schema::current);
  // The second argument is the folder's type and the third its deletion mark. Type 1 or a mark of
  // 1 hides the notes inside; type 3 does not.
  const auto home = db.addFolder("Home");
  const auto trash = db.addFolder("Recently Deleted", 1);
  const auto gone = db.addFolder("Gone", 0, 1);
  const auto smart = db.addFolder("Smart", 3);
  // Style 1 should come back as a heading, and style 103 with a done mark of 1 as a ticked
  // checklist item.
  const std::string groceries = body("Groceries\nmilk", {{10, 1}, {4, 103, 1}});
  const std::vector<Paragraph> groceryParagraphs = {{Kind::heading, "Groceries", std::nullopt},
                                                    {Kind::checklist, "milk", true}};
  const std::vector<Paragraph> oneLine = {{Kind::text, "x", std::nullopt}};
  struct Case {
    const char* what;
    NoteRow row;
    std::optional<Note> note;  // nullopt: the row is skipped
  };
  // Dates are stored as seconds from 2001, so 700000000.25 must come back as 978307200 +
  // 700000000.25 = 1678307200.25, and a missing date as 978307200 itself. A missing identifier
  // becomes "pk-" and the primary key, while an empty one stays empty. Locked notes give neither
  // text nor a title taken from the body, even though these rows hold a readable one. A body that
  // can't be read costs the note its text, not its place in the result.
  const std::vector<Case> cases = {
      {"every value present",
       {.identifier = "N1", .title = "Groceries", .modified = 700000000.25, .body = groceries, .folder = home},
       Note{"N1", "Groceries", "Home", since1970 + 700000000.25, false, "Groceries\nmilk", groceryParagraphs}},
      {"no identifier",
       {.title = "T2", .modified = 1, .body = body("x", {{1}}), .primaryKey = 42},
       Note{"pk-42", "T2", std::nullopt, since1970 + 1, false, "x", oneLine}},
      {"an empty identifier",
       {.identifier = "", .title = "T3", .modified = 1, .body = body("x", {{1}})},
       Note{"", "T3", std::nullopt, since1970 + 1, false, "x", oneLine}},
      {"no title: the first line",
       {.identifier = "N4", .modified = 1, .body = body("\n\n  Shopping list \nmilk", {})},
       Note{"N4", "Shopping list", std::nullopt, since1970 + 1, false, "\n\n  Shopping list \nmilk", std::nullopt}},
      {"an empty title",
       {.identifier = "N5", .title = "", .modified = 1, .body = body("Call Ana\n", {{9}})},
       Note{"N5",
            "Call Ana",
            std::nullopt,
            since1970 + 1,
            false,
            "Call Ana\n",
            {{{Kind::text, "Call Ana", std::nullopt}}}}},
      {"no title, first line blank",
       {.identifier = "N6", .modified = 1, .body = body("\n   \nword", {})},
       Note{"N6", "", std::nullopt, since1970 + 1, false, "\n   \nword", std::nullopt}},
      {"no modification date",
       {.identifier = "N7", .title = "T7", .body = body("x", {{1}})},
       Note{"N7", "T7", std::nullopt, since1970, false, "x", oneLine}},
      {"locked",
       {.identifier = "N8", .title = "Diary", .modified = 5, .body = groceries, .folder = home, .locked = 1},
       Note{"N8", "Diary", "Home", since1970 + 5, true, "", std::nullopt}},
      {"locked, no title",
       {.identifier = "N9", .modified = 5, .body = groceries, .locked = 1},
       Note{"N9", "", std::nullopt, since1970 + 5, true, "", std::nullopt}},
      {"a lock flag other than 1",
       {.identifier = "N10", .title = "T10", .modified = 1, .body = body("x", {{1}}), .locked = 2},
       Note{"N10", "T10", std::nullopt, since1970 + 1, false, "x", oneLine}},
      {"a NULL body",
       {.identifier = "N11", .title = "T11", .modified = 1},
       Note{"N11", "T11", std::nullopt, since1970 + 1, false, "", std::nullopt}},
      {"an empty body",
       {.identifier = "N12", .title = "T12", .modified = 1, .body = ""},
       Note{"N12", "T12", std::nullopt, since1970 + 1, false, "", std::nullopt}},
      {"a body that is no note",
       {.identifier = "N13", .title = "T13", .modified = 1, .body = "plain words, no gzip"},
       Note{"N13", "T13", std::nullopt, since1970 + 1, false, "", std::nullopt}},
      {"a folder of another type",
       {.identifier = "N14", .title = "T14", .modified = 1, .body = body("x", {{1}}), .folder = smart},
       Note{"N14", "T14", "Smart", since1970 + 1, false, "x", oneLine}},
      {"a deletion flag other than 1",
       {.identifier = "N15", .title = "T15", .modified = 1, .body = body("x", {{1}}), .deleted = 2},
       Note{"N15", "T15", std::nullopt, since1970 + 1, false, "x", oneLine}},
      {"marked for deletion", {.identifier = "S1", .title = "S", .body = groceries, .deleted = 1}, std::nullopt},
      {"in a folder of type 1", {.identifier = "S2", .title = "S", .body = groceries, .folder = trash}, std::nullopt},
      {"in a folder marked for deletion",
       {.identifier = "S3", .title = "S", .body = groceries, .folder = gone},
       std::nullopt},
      {"without a body row", {.identifier = "S4", .title = "S", .hasBodyRow = false}, std::nullopt},
  };
  std::map<std::string, Note> expected;
  for (const Case& c : cases) {
    db.addNote(c.row);
    if (c.note) expected.emplace(c.note->id, *c.note);
  }
  const auto read = byId(NoteStore::read(db.path()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A skipped row is looked up by its own identifier, so such a case must have one: without it
    // the search would be for "", which finds the note of the empty-identifier case.
    const std::string id = c.note ? c.note->id : c.row.identifier.value_or("");
    const auto found = read.find(id);
    if (!c.note) {
      EXPECT_EQ(found, read.end());
      continue;
    }
    // Stops here when the note is missing, as the next line would dereference the end iterator.
    ASSERT_NE(found, read.end());
    EXPECT_EQ(found->second, *c.note);
  }
  // The lookups above only see ids the table knows. The count also catches a note that came back
  // under some other id, such as a skipped row named after its primary key.
  EXPECT_EQ(read.size(), expected.size());
}

// The same two notes go into each schema and must read alike, except that the one without folders
// yields no folder name. Note B has no title, so its title is the first line of its body, without
// the newline.
TEST(NotesDatabase, OlderAndFolderlessSchemasAreRead) {
  struct Case {
    Schema schema;
    std::optional<std::string> folder;
  };
  const Case cases[] = {{Schema::current, "Work"}, {Schema::older, "Work"}, {Schema::withoutFolders, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.schema));
    TemporaryFolder tmp;
    NotesDatabase db(tmp / "NoteStore.sqlite", c.schema);
    const auto work = db.addFolder("Work");
    // Holds no note: a hidden folder must not affect the notes in "Work".
    db.addFolder("Recently Deleted", 1, 1);
    db.addNote({.identifier = "A", .title = "Plans", .modified = 10, .body = body("Plans", {{5}}), .folder = work});
    db.addNote({.identifier = "B", .modified = 20, .body = body("Untitled\n", {{9}}), .folder = work});
    const auto notes = byId(NoteStore::read(db.path()));
    // Ends the case on a wrong count, before at() could throw for a missing id.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes.at("A").title, "Plans");
    EXPECT_EQ(notes.at("A").modified, since1970 + 10);
    EXPECT_EQ(notes.at("A").folder, c.folder);
    EXPECT_EQ(notes.at("B").title, "Untitled");
    EXPECT_EQ(notes.at("B").modified, since1970 + 20);
  }
}

// The note query, shown by a database whose body table lacks Z_PK: the
// query then fails with its own text in the message.
TEST(NotesDatabase, TheNoteQueryNamesOnlyColumnsTheDatabaseHas) {
  // The end that all expected statements share, up to the value the folder join compares with.
  // Where there is no ZFOLDER column that value is NULL, which equals no key, so the left join
  // finds no folder but still keeps every note.
  const std::string tail =
      ", d.ZDATA\nFROM ZICCLOUDSYNCINGOBJECT n\nJOIN ZICNOTEDATA d ON d.Z_PK = n.ZNOTEDATA\n"
      "LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON f.Z_PK = ";
  struct Case {
    const char* what;
    std::optional<Schema> schema;  // nullopt: only the columns `extra` names
    const char* extra;             // columns added to the note table
    std::string statement;
  };
  // A column the table lacks is replaced by NULL, which keeps the others at their positions in the
  // result. Folders live in the same table as notes, so the folder columns can be named even when
  // ZFOLDER is absent. In the last case "ztitle1" must not pass for ZTITLE1, although SQLite
  // itself ignores case in column names.
  const Case cases[] = {
      {"current", Schema::current, "",
       "SELECT n.Z_PK, n.ZIDENTIFIER, n.ZTITLE1,\n       n.ZMODIFICATIONDATE1, n.ZISPASSWORDPROTECTED,\n"
       "       n.ZMARKEDFORDELETION, f.ZTITLE2, f.ZFOLDERTYPE,\n       f.ZMARKEDFORDELETION" +
           tail + "n.ZFOLDER"},
      {"older", Schema::older, "",
       "SELECT n.Z_PK, n.ZIDENTIFIER, n.ZTITLE,\n       n.ZMODIFICATIONDATE, n.ZISPASSWORDPROTECTED,\n"
       "       n.ZMARKEDFORDELETION, f.ZTITLE, f.ZFOLDERTYPE,\n       f.ZMARKEDFORDELETION" +
           tail + "n.ZFOLDER"},
      {"both title columns prefer the newer", Schema::older, "ZTITLE1 TEXT",
       "SELECT n.Z_PK, n.ZIDENTIFIER, n.ZTITLE1,\n       n.ZMODIFICATIONDATE, n.ZISPASSWORDPROTECTED,\n"
       "       n.ZMARKEDFORDELETION, f.ZTITLE, f.ZFOLDERTYPE,\n       f.ZMARKEDFORDELETION" +
           tail + "n.ZFOLDER"},
      {"without folders", Schema::withoutFolders, "",
       "SELECT n.Z_PK, n.ZIDENTIFIER, n.ZTITLE1,\n       n.ZMODIFICATIONDATE1, n.ZISPASSWORDPROTECTED,\n"
       "       n.ZMARKEDFORDELETION, f.ZTITLE2, f.ZFOLDERTYPE,\n       f.ZMARKEDFORDELETION" +
           tail + "NULL"},
      {"odd column names are never used", std::nullopt,
       "ztitle1 TEXT, \"ZTITLE1 --\" TEXT, \"ZFOLDER) JOIN x; --\" INTEGER",
       "SELECT n.Z_PK, NULL, NULL,\n       NULL, NULL,\n       NULL, NULL, NULL,\n       NULL" + tail + "NULL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder tmp;
    const std::string path = tmp / "NoteStore.sqlite";
    {
      // The fixture comes first because the statements below alter its tables. Both objects are
      // gone at the end of the block, before the file is read.
      std::optional<NotesDatabase> fixture;
      if (c.schema) fixture.emplace(path, *c.schema);
      kit::SQLite db(path, true);
      if (!c.schema) {
        db.execute(
            "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, ZNOTEDATA INTEGER);"
            "CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, ZDATA BLOB)");
      }
      // ALTER TABLE adds one column at a time, so `extra` is split at each ", ". For "ztitle1
      // TEXT, ..." the comma is at 12 and the rest starts at 14. The last piece has no comma:
      // substr then takes all of it, and the empty remainder ends the loop. A definition must not
      // contain ", " itself.
      for (std::string_view extra = c.extra; !extra.empty();) {
        const std::size_t comma = extra.find(", ");
        db.execute("ALTER TABLE ZICCLOUDSYNCINGOBJECT ADD COLUMN " + std::string(extra.substr(0, comma)));
        extra = comma == std::string_view::npos ? "" : extra.substr(comma + 2);
      }
      // ZDATA stays in place, so the check for note bodies still passes and the failure comes from
      // the query itself.
      db.execute("ALTER TABLE ZICNOTEDATA RENAME COLUMN Z_PK TO Z_KEY");
    }
    EXPECT_EQ(failureOf(path), "reading notes: no such column: d.Z_PK in: " + c.statement);
  }
}

TEST(NotesDatabase, NotesOnlyInTheWriteAheadLogAreReadFromTheCopies) {
  TemporaryFolder tmp;
  NotesDatabase db(tmp.folder("live") + "/NoteStore.sqlite", Schema::current);
  db.addNote({.identifier = "old1", .title = "Old 1", .body = body("one", {{3}})});
  db.addNote({.identifier = "old2", .title = "Old 2", .body = body("two", {{3}})});
  // Moves the first two notes into the main file. The two added afterwards are only in the log,
  // and `db` has to stay open until the copies are made, since SQLite normally folds the log in
  // when the last connection closes.
  db.checkpoint();
  db.addNote({.identifier = "new1", .title = "New 1", .body = body("three", {{5}})});
  db.addNote({.identifier = "new2", .title = "New 2", .body = body("four", {{4}})});

  const std::string withLog = tmp.folder("copies"), withoutLog = tmp.folder("file-only");
  db.copyTo(withLog);
  // Leaves the log out, so this copy should know only the notes from before the checkpoint.
  db.copyTo(withoutLog, false);
  const auto ids = [](const std::vector<Note>& notes) {
    std::vector<std::string> ids;
    for (const Note& note : notes) ids.push_back(note.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(ids(NoteStore::read(withoutLog + "/NoteStore.sqlite")), (std::vector<std::string>{"old1", "old2"}));
  const auto notes = NoteStore::read(withLog + "/NoteStore.sqlite");
  EXPECT_EQ(ids(notes), (std::vector<std::string>{"new1", "new2", "old1", "old2"}));
  EXPECT_EQ(byId(notes).at("new1").text, "three");
}

TEST(NotesDatabase, FilesThatAreNoNotesDatabaseAreRefusedByName) {
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // the file's bytes; nullopt: made from `schema`
    const char* schema;
    std::string error;
  };
  // The note table is checked before the body table, so a database lacking both is reported for
  // its notes. SQLite takes an empty file for an empty database, which therefore gets as far as
  // that check, while 4096 bytes of 'x' already fail at the first statement.
  const Case cases[] = {
      {"an empty file", "", "", "not a Notes database (no notes table)"},
      {"no SQLite file", std::string(4096, 'x'), "",
       "file is not a database in: PRAGMA table_info(ZICCLOUDSYNCINGOBJECT)"},
      {"other tables", std::nullopt, "CREATE TABLE t(a)", "not a Notes database (no notes table)"},
      {"a note table without ZNOTEDATA", std::nullopt,
       "CREATE TABLE ZICCLOUDSYNCINGOBJECT(Z_PK, ZTITLE1); CREATE TABLE ZICNOTEDATA(Z_PK, ZDATA)",
       "not a Notes database (no notes table)"},
      {"no body table", std::nullopt, "CREATE TABLE ZICCLOUDSYNCINGOBJECT(Z_PK, ZNOTEDATA)",
       "not a Notes database (no note bodies)"},
      {"a body table without ZDATA", std::nullopt,
       "CREATE TABLE ZICCLOUDSYNCINGOBJECT(Z_PK, ZNOTEDATA); CREATE TABLE ZICNOTEDATA(Z_PK, ZBODY)",
       "not a Notes database (no note bodies)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder tmp;
    const std::string path = tmp / "NoteStore.sqlite";
    if (c.bytes) {
      tmp.write("NoteStore.sqlite", *c.bytes);
    } else {
      // The temporary connection ends with this statement, so the file is complete before it is
      // read.
      kit::SQLite(path, true).execute(c.schema);
    }
    EXPECT_EQ(failureOf(path), c.error);
  }

  // With no file at all, the message gives only the last part of the path, even when the path ends
  // in a slash.
  TemporaryFolder tmp;
  EXPECT_EQ(failureOf(tmp / "NoteStore.sqlite"), "can't open NoteStore.sqlite");
  EXPECT_EQ(failureOf(tmp / "missing/NoteStore.sqlite/"), "can't open NoteStore.sqlite");
  EXPECT_FALSE(std::filesystem::exists(tmp / "NoteStore.sqlite"));  // nothing is created
}

TEST(NotesDatabase, ColumnsTakeOnlyATableName) {
  TemporaryFolder tmp;
  kit::SQLite db(tmp / "test.db", true);
  db.execute("CREATE TABLE notes(id, \"odd name\", body)");
  EXPECT_EQ(NoteStore::columns("notes", db), (std::set<std::string>{"id", "odd name", "body"}));
  EXPECT_EQ(NoteStore::columns("missing_table", db), std::set<std::string>{});
  for (const char* bad : {"", "1notes", "notes)", "notes; DROP TABLE notes", "no tes", "nötes"}) {
    EXPECT_THROW(NoteStore::columns(bad, db), std::invalid_argument) << bad;
  }
  // The table is still whole after the refused names, one of which carries a DROP TABLE.
  EXPECT_EQ(NoteStore::columns("notes", db).size(), 3u);
}

}  // namespace
}  // namespace sorvenix::notes
