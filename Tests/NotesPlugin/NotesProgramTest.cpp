// sorvenix-notes driven as the host drives it: JSON-RPC lines over its
// standard input and output, a Notes database in a test home.
#include "NotesPlugin/NotesHome.hpp"
#include "Support/PluginLines.hpp"
#include "plugin-kit/preview/PreviewContent.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace sorvenix::notes {
namespace {

namespace json = boost::json;
using sorvenix::testing::errorOf;
using sorvenix::testing::PluginLines;
using sorvenix::testing::resultOf;
using testing::body;
using testing::NotesHome;
using testing::since1970;
using NoteRow = testing::NotesDatabase::NoteRow;

// as_string throws when the value has another kind, so a field of the wrong type fails the test
// instead of reading as empty. The result is a copy and may outlive the JSON it came from.
std::string text(const json::value& value) { return std::string(value.as_string()); }

// label -> value (and tone) of a status notification.
std::vector<std::string> rows(const json::value& status) {
  // Turns each row into one string, so that a whole status can be compared as a list. A row with a
  // tone ends in it, as in "Last read=… [warning]"; a row without one gets no suffix, which also
  // lets a test show that a warning is absent.
  std::vector<std::string> out;
  for (const auto& row : status.at("items").as_array()) {
    std::string line = text(row.at("label")) + "=" + text(row.at("value"));
    if (const auto* tone = row.as_object().if_contains("tone")) line += " [" + text(*tone) + "]";
    out.push_back(line);
  }
  return out;
}

// The item ids of a query answer, in order, and whether it had a cache time.
struct Answer {
  std::vector<std::string> ids;
  // Stays empty when the answer has no such key, which the tests tell apart from an answer that
  // gives a time.
  std::optional<double> cacheSeconds;
};

// Sends one query and reduces the answer to what the tests compare. The "auto" key is sent only
// when true, so the ordinary case also covers a request without it.
Answer query(PluginLines& plugin, std::int64_t id, std::string_view words, std::int64_t limit, bool isAuto = false) {
  json::object params{{"text", words}, {"limit", limit}};
  if (isAuto) params["auto"] = true;
  const json::value result = resultOf(plugin.call(id, "query", json::serialize(params)));
  Answer answer;
  for (const auto& item : result.at("items").as_array()) {
    const std::string path = text(item.at("path"));
    // Each path must be this prefix followed by the note's identifier; cutting it off leaves
    // "batch11", for example, in the order the plug-in gave.
    const std::string prefix = "item://com.dravimo.notes/";
    EXPECT_TRUE(path.starts_with(prefix)) << path;
    answer.ids.push_back(path.substr(prefix.size()));
  }
  if (const auto* cache = result.as_object().if_contains("cacheSeconds"))
    answer.cacheSeconds = cache->to_number<double>();
  return answer;
}

// emplace keeps the first of two items with the same id, so repeated ids show up only as a smaller
// map. A test about duplicates has to count the "upsert" array itself.
std::map<std::string, json::object> itemsById(const json::value& changed) {
  std::map<std::string, json::object> items;
  for (const auto& item : changed.at("upsert").as_array()) items.emplace(text(item.at("id")), item.as_object());
  return items;
}

// Folds success and failure into one string, so a single comparison covers either. A code of 0
// means the call succeeded; otherwise the result looks like "error -32602: invalid params: no note
// nope". Text comes from "text" for items.text and from "html" for any other method.
std::string request(PluginLines& plugin, std::int64_t id, std::string_view method, std::string_view itemId) {
  const json::value reply = plugin.call(id, method, json::serialize(json::object{{"id", itemId}}));
  const auto [code, message] = errorOf(reply);
  if (code != 0) return "error " + std::to_string(code) + ": " + message;
  const json::value result = resultOf(reply);
  return text(method == "items.text" ? result.at("text") : result.at("html"));
}

// The path is written with ~ and not with the test's real home folder, so the same text can be
// expected in the log, the status and the answer to "sync".
const std::string noDatabase = "No Notes database at ~/Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";

// Where no Notes database was ever copied, as on most machines here, that
// is a normal condition: said with where it was looked for, once in the log
// at level info, in the status without a warning, and as the answer to
// "sync".
TEST(NotesProgram, WithoutADatabaseItSaysWhereItLookedOnce) {
  NotesHome home;
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  // The first status is sent while the read is still under way; the one taken after the log line
  // carries its outcome.
  EXPECT_EQ(rows(plugin.notification("status")), (std::vector<std::string>{"Notes=0", "Last read=Reading…"}));
  const json::value told = plugin.notification("log");
  EXPECT_EQ(text(told.at("message")), noDatabase);
  EXPECT_EQ(text(told.at("level")), "info");
  EXPECT_EQ(rows(plugin.notification("status")), (std::vector<std::string>{"Notes=0", "Last read=" + noDatabase}));
  // Two syncs in a row must both answer with a result and not an error, since a missing database
  // doesn't count as a failure here.
  for (std::int64_t id : {2, 3}) {
    EXPECT_EQ(resultOf(plugin.call(id, "command.run", R"({"id":"sync"})")), json::value({{"message", noDatabase}}));
  }
  for (const auto& seen : plugin.notifications) {
    EXPECT_NE(seen.at("method"), "items.changed") << json::serialize(seen);
    // The log line taken above was the only one allowed: the syncs that followed answered with the
    // message but must not log it again.
    EXPECT_NE(seen.at("method"), "log") << json::serialize(seen);
  }
  EXPECT_EQ(plugin.finish(), 0);
}

// The database stays open while the plug-in reads, as it would with Notes running. Of the three
// notes only "A" is in the main file after the checkpoint, so a read that ignored the -wal file
// would find one note and not three.
TEST(NotesProgram, PublishesEveryNoteOfTheDatabaseAndItsLog) {
  NotesHome home;
  auto& db = home.database();
  const auto work = db.addFolder("Work");
  db.addNote({.identifier = "A", .title = "Plan", .modified = 0, .body = body("Plan\nsteps"), .folder = work});
  db.checkpoint();
  // Written after the checkpoint: in the -wal file only.
  db.addNote({.identifier = "x-coredata://S/ICNote/p7?x=1", .title = "", .modified = 60, .body = body("")});
  db.addNote({.identifier = "L", .title = "Diary", .modified = 0, .body = body("secret"), .folder = work, .locked = 1});

  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  EXPECT_EQ(rows(plugin.notification("status"))[1], "Last read=Reading…");
  const json::value changed = plugin.notification("items.changed");
  EXPECT_EQ(changed.at("all"), true);
  const auto items = itemsById(changed);
  ASSERT_EQ(items.size(), 3u);

  const json::object& plan = items.at("A");
  EXPECT_EQ(plan.at("kind"), "note");
  EXPECT_EQ(plan.at("title"), "Plan");
  // A modified time of 0 is the start of 2001 in the database, and 0 + 978307200 gives the seconds
  // since 1970 expected below. The wording of the date relies on the English locale and UTC set by
  // the test home.
  EXPECT_EQ(plan.at("subtitle"), "Work · Jan 1, 2001, 00:00");
  EXPECT_EQ(plan.at("modified").to_number<double>(), since1970);
  EXPECT_EQ(plan.at("url"), "applenotes:note/A?ownerIdentifier=CKOwnerDefaultName");

  const json::object& untitled = items.at("x-coredata://S/ICNote/p7?x=1");
  // With neither a title nor text to take one from, the note still gets a title to show.
  EXPECT_EQ(untitled.at("title"), "New Note");
  // The identifier is percent-encoded in full: ":" becomes %3A, "/" %2F, "?" %3F and "=" %3D. Left
  // as it is, its own "?" would end the path and begin the query before ownerIdentifier.
  EXPECT_EQ(untitled.at("url"),
            "applenotes:note/x-coredata%3A%2F%2FS%2FICNote%2Fp7%3Fx%3D1?ownerIdentifier=CKOwnerDefaultName");

  EXPECT_EQ(items.at("L").at("subtitle"), "Work · Jan 1, 2001, 00:00 · 🔒 Locked");
  EXPECT_EQ(text(plugin.notification("log").at("message")), "read 3 notes");
  const std::vector<std::string> after = rows(plugin.notification("status"));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], "Notes=3");
  // The time of the read differs from run to run, so this only rules out the text of an unfinished
  // read and a warning.
  EXPECT_TRUE(after[1].starts_with("Last read=") && after[1] != "Last read=Reading…" &&
              after[1].find("[warning]") == std::string::npos)
      << after[1];
  EXPECT_EQ(plugin.finish(), 0);
}

// The modified times all differ, so newest first leaves one possible order for each answer. The
// notes are added in another order, which keeps insertion order from passing by luck.
TEST(NotesProgram, QueriesMatchEveryWordInTitleAndTextNewestFirst) {
  NotesHome home;
  auto& db = home.database();
  db.addNote({.identifier = "cafe-title", .title = "Café", .modified = 100, .body = body("Café\nbeans")});
  db.addNote({.identifier = "cafe-text", .title = "Morning", .modified = 200, .body = body("Morning\nat the cafe")});
  db.addNote({.identifier = "both", .title = "milk run", .modified = 50, .body = body("milk run\nbuy eggs")});
  db.addNote({.identifier = "milk", .title = "milk alone", .modified = 300, .body = body("milk alone")});
  db.addNote({.identifier = "wide", .title = "ＷＩＤＥ", .modified = 10, .body = body("")});
  // Times run from 1000 to 1011, so batch11 is the newest and comes first.
  for (int i = 0; i < 12; ++i) {
    db.addNote(
        {.identifier = "batch" + std::to_string(i), .title = "batch", .modified = 1000.0 + i, .body = body("batch")});
  }
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  // Queries sent earlier could be answered from a list that is still empty.
  plugin.notification("log");  // the first read has ended

  struct Case {
    const char* words;
    std::int64_t limit;
    bool isAuto;
    std::vector<std::string> ids;  // empty: none
    std::optional<double> cacheSeconds;
  };
  const std::vector<std::string> batch = {"batch11", "batch10", "batch9", "batch8", "batch7", "batch6",
                                          "batch5",  "batch4",  "batch3", "batch2", "batch1", "batch0"};
  // A blank query has neither ids nor a cache time, while a search that finds nothing still has
  // 60. "milk eggs" finds "both" through its text, and "cafe" matches with or without the accent.
  // With "auto" a limit of 50 is cut to 10, dropping batch1 and batch0, but a limit of 3 stays 3.
  // Without it all twelve come back.
  const std::vector<Case> cases = {
      {"  \t ", 10, false, {}, std::nullopt},
      {"cafe", 10, false, {"cafe-text", "cafe-title"}, 60},
      {"CAFÉ", 10, false, {"cafe-text", "cafe-title"}, 60},
      {"  Cafe   beans ", 10, false, {"cafe-title"}, 60},
      {"milk eggs", 10, false, {"both"}, 60},
      {"milk", 10, false, {"milk", "both"}, 60},
      {"wide", 10, false, {"wide"}, 60},
      {"nothing-like-it", 10, false, {}, 60},
      {"batch", 50, true, std::vector<std::string>(batch.begin(), batch.begin() + 10), 60},
      {"batch", 50, false, batch, 60},
      {"batch", 3, true, {"batch11", "batch10", "batch9"}, 60},
      {"batch", 0, false, {}, 60},
  };
  std::int64_t id = 10;
  for (const Case& c : cases) {
    // Names the failing row of the table, since all of them share the same two checks below.
    SCOPED_TRACE(std::string("\"") + c.words + "\" limit " + std::to_string(c.limit) + (c.isAuto ? " auto" : ""));
    const Answer answer = query(plugin, id++, c.words, c.limit, c.isAuto);
    EXPECT_EQ(answer.ids, c.ids);
    EXPECT_EQ(answer.cacheSeconds, c.cacheSeconds);
  }
  EXPECT_EQ(plugin.finish(), 0);
}

// The runs of the "list" note have to cover its text exactly: 10 characters for "Groceries" with
// its line break, 5 for "milk", 5 for "eggs" and 6 for "bread", 26 in all. Changing a word means
// changing its run too.
TEST(NotesProgram, TextsAndPreviewsOfNotes) {
  NotesHome home;
  auto& db = home.database();
  const auto work = db.addFolder("Work");
  using testing::Run;
  // A heading, then three checklist items, the second done.
  db.addNote({.identifier = "list",
              .title = "Groceries",
              .modified = 0,
              .body = body("Groceries\nmilk\neggs\nbread\n", {{10, 1}, {5, 103, 0}, {5, 103, 1}, {6, 103, 0}}),
              .folder = work});
  // No styles that cover the text: shown as lines, those repeating the title dropped.
  db.addNote({.identifier = "lines", .title = "Shop ping", .modified = 0, .body = body("\n Shop ping\nthird\nfourth")});
  db.addNote({.identifier = "locked",
              .title = "Diary",
              .modified = 0,
              .body = body("Diary\nsecret"),
              .folder = work,
              .locked = 1});
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  plugin.notification("log");

  // The title is put before the text unless the text already begins with it. "list" therefore
  // comes back unchanged, while "lines", whose text opens with an empty line, gets "Shop ping" in
  // front. The locked note gives its title and a line break, and nothing of its body.
  EXPECT_EQ(request(plugin, 2, "items.text", "list"), "Groceries\nmilk\neggs\nbread\n");
  EXPECT_EQ(request(plugin, 3, "items.text", "locked"), "Diary\n");
  EXPECT_EQ(request(plugin, 4, "items.text", "lines"), "Shop ping\n\n Shop ping\nthird\nfourth");
  // An unknown note gets a different error from each method: invalid params for the text, method
  // not found for the preview.
  EXPECT_EQ(request(plugin, 5, "items.text", "nope"), "error -32602: invalid params: no note nope");
  EXPECT_EQ(request(plugin, 6, "items.preview", "nope"), "error -32601: method not found: items.preview");

  // Reads the preview page back into its content, so the checks don't depend on the markup. A page
  // that can't be read is reported and replaced by empty content, so the size checks on blocks
  // stop the test before anything is indexed.
  const auto content = [&](std::int64_t id, std::string_view note) {
    const std::optional<kit::PreviewContent> read =
        kit::PreviewContent::fromPage(request(plugin, id, "items.preview", note));
    EXPECT_TRUE(read.has_value()) << note;
    return read.value_or(kit::PreviewContent{});
  };
  using Block = kit::PreviewContent::Block;
  const kit::PreviewContent list = content(7, "list");
  EXPECT_EQ(list.title, "Groceries");
  EXPECT_EQ(list.subtitle, "Work · Jan 1, 2001, 00:00");
  ASSERT_EQ(list.blocks.size(), 1u);
  EXPECT_EQ(list.blocks[0].kind, Block::Kind::list);
  // The heading is left out because it only repeats the title, which leaves a single list block.
  // The last number of each run becomes the tick: 0, 1, 0 gives false, true, false.
  EXPECT_EQ(list.blocks[0].items,
            (std::vector<kit::PreviewContent::ListItem>{{"milk", false}, {"eggs", true}, {"bread", false}}));
  // Unset and false both pass, as either means a list without numbers.
  EXPECT_FALSE(list.blocks[0].ordered.value_or(false));
  ASSERT_TRUE(list.look && list.look->note);
  EXPECT_EQ(list.look->note->folder, "Work");
  EXPECT_FALSE(list.look->note->locked);
  EXPECT_EQ(list.look->language, "en");

  const kit::PreviewContent lines = content(8, "lines");
  ASSERT_EQ(lines.blocks.size(), 1u);
  // Both the empty first line and " Shop ping" are gone, so the title is recognised in spite of
  // the space before it.
  EXPECT_EQ(lines.blocks[0].text, "third\nfourth");

  const kit::PreviewContent locked = content(9, "locked");
  ASSERT_EQ(locked.blocks.size(), 1u);
  EXPECT_EQ(locked.blocks[0].kind, Block::Kind::note);
  EXPECT_EQ(locked.blocks[0].text, "This note is locked: its text is encrypted, and Sorvenix can't show it.");
  // Unlike the subtitle of the published item, this one has no "🔒 Locked" part; the preview
  // carries that state in look->note->locked.
  EXPECT_EQ(locked.subtitle, "Work · Jan 1, 2001, 00:00");
  EXPECT_TRUE(locked.look && locked.look->note && locked.look->note->locked);

  EXPECT_EQ(errorOf(plugin.call(10, "command.run", R"({"id":"read"})")),
            (std::pair<std::int64_t, std::string>{-32601, "method not found: command read"}));
  EXPECT_EQ(plugin.finish(), 0);
}

// Each statement counts from 1 to 1234, and both use the same number as key, so note i points to
// the data row i. The bodies are NULL, and such notes must still be counted. A number above 999 is
// needed for the thousands separator to appear.
TEST(NotesProgram, SyncCountsTheNotesInTheUsersLocale) {
  NotesHome home;
  auto& db = home.database();
  // Rows made by the database itself: 1,234 notes without bodies.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
      "INSERT INTO ZICNOTEDATA (Z_PK, Z_ENT, ZDATA) SELECT i, 9, NULL FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1234) "
      "INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, Z_ENT, ZIDENTIFIER, ZTITLE1, ZISPASSWORDPROTECTED, "
      "ZMARKEDFORDELETION, ZNOTEDATA) SELECT i, 12, 'n' || i, 't', 0, 0, i FROM n;");
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  // The log gives the plain number; only the status and the answer to "sync" group its digits,
  // here as en_US does.
  EXPECT_EQ(text(plugin.notification("log").at("message")), "read 1234 notes");
  EXPECT_EQ(rows(plugin.notification("status"))[0], "Notes=1,234");
  const json::value reply = plugin.call(2, "command.run", R"({"id":"sync"})");
  EXPECT_EQ(resultOf(reply).at("message"), "1,234 notes.");
  EXPECT_EQ(plugin.finish(), 0);
}

// One good read comes first, then the database is replaced by a file that SQLite can't open. The
// sync has to fail, yet queries and texts must go on working from the earlier read.
TEST(NotesProgram, AFailedReadKeepsTheNotesOfTheLastOne) {
  NotesHome home;
  home.database().addNote({.identifier = "kept", .title = "Kept note", .modified = 5, .body = body("Kept note")});
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  plugin.notification("log");
  const std::string database = home.databasePath();
  // Also deletes the -wal and -shm files, so that nothing of the old database lies beside the new
  // file. The temporary stream below closes at the end of its statement, so the text is written
  // before the sync starts.
  home.removeDatabase();
  std::ofstream(database) << "not a database";
  const auto [code, message] = errorOf(plugin.call(2, "command.run", R"({"id":"sync"})"));
  // An unreadable database is an error, whereas a missing one is answered with an ordinary result.
  EXPECT_EQ(code, -32603);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(query(plugin, 3, "kept", 10).ids, std::vector<std::string>{"kept"});
  EXPECT_EQ(request(plugin, 4, "items.text", "kept"), "Kept note");
  json::value status;
  // Passes over statuses sent before the failure, such as the one for the good read, until one has
  // a warning. is_object comes first because rows would throw on anything else; a status of
  // another shape also ends the loop and then fails the comparison below.
  do {
    status = plugin.notification("status");
  } while (status.is_object() && rows(status).size() == 2 && rows(status)[1].find("[warning]") == std::string::npos);
  // The wording of the error isn't fixed, but the status must repeat the one that "sync" gave, and
  // the count stays at 1.
  EXPECT_EQ(rows(status), (std::vector<std::string>{"Notes=1", "Last read=" + message + " [warning]"}));
  for (const auto& seen : plugin.notifications) {
    if (seen.at("method") == "items.changed") ADD_FAILURE() << "a failed read changed the items";
  }
  EXPECT_EQ(plugin.finish(), 0);
}

// The inner block lets the first process read the database and exit before the cache is looked at.
// The second starts in the same home after the database is removed, so whatever it serves can only
// come from the cache.
TEST(NotesProgram, TheCacheIsPrivateAndServesTheNextStart) {
  NotesHome home;
  home.database().addNote({.identifier = "n1", .title = "Cached", .modified = 5, .body = body("Cached\ntext")});
  {
    PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
    plugin.initialize();
    plugin.notification("log");
    EXPECT_EQ(plugin.finish(), 0);
  }
  struct stat file {
  }, folder{};
  ASSERT_EQ(::stat(home.cacheFile().c_str(), &file), 0);
  ASSERT_EQ(::stat(std::filesystem::path(home.cacheFile()).parent_path().c_str(), &folder), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone, and for the folder also the right to enter it. Under a common umask of 022 a plainly
  // created file would have 0644 and fail here.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  home.removeDatabase();
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  // The cached items come before the answer to initialize.
  ASSERT_FALSE(plugin.notifications.empty());
  const json::value changed = plugin.notification("items.changed");
  EXPECT_EQ(changed.at("all"), true);
  EXPECT_EQ(itemsById(changed).size(), 1u);
  // One word is in the title and the other only in the body, so the cache must hold the text as
  // well.
  EXPECT_EQ(query(plugin, 2, "cached text", 10).ids, std::vector<std::string>{"n1"});
  EXPECT_EQ(plugin.finish(), 0);
}

// The cache is written by hand and no database is made. "Second" has the later modified time, 2
// against 1, so position in the file decides and not age. The first entry lacks "folder" and
// "paragraphs", while the second has them as null.
TEST(NotesProgram, TheFirstOfTwoCachedNotesWithOneIdWins) {
  NotesHome home;
  // An ofstream doesn't create missing folders, and no plug-in has run in this home yet to make
  // them.
  std::filesystem::create_directories(std::filesystem::path(home.cacheFile()).parent_path());
  std::ofstream(home.cacheFile())
      << R"([{"id":"d","title":"First","modified":1,"locked":false,"text":"one"},)"
      << R"({"id":"d","title":"Second","modified":2,"locked":false,"text":"two","folder":null,"paragraphs":null}])";
  PluginLines plugin(SORVENIX_NOTES_PROGRAM, home.environment());
  plugin.initialize();
  const json::value changed = plugin.notification("items.changed");
  // Counted on the array, as itemsById would merge two items with one id and hide the duplicate.
  ASSERT_EQ(changed.at("upsert").as_array().size(), 1u);
  EXPECT_EQ(changed.at("upsert").at(0).at("title"), "First");
  // The text must come from the same entry as the title, so nothing of the second may be mixed in.
  EXPECT_EQ(request(plugin, 2, "items.text", "d"), "First\none");
  EXPECT_EQ(plugin.finish(), 0);
}

}  // namespace
}  // namespace sorvenix::notes
