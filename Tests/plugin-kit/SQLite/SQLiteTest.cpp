/*
 * Exercises the SQLite wrapper against real database files in temporary folders: opening, running
 * statements, binding values, reading rows, transactions and the descriptors it holds. Where error
 * texts matter, the sqlite3 command-line tool is run on the same input, so the expected messages
 * are checked against the engine as well as the wrapper. Two helpers carry most checks, one
 * turning a thrown SQLiteError into its text and one reading a query's first column as strings.
 * The tests need sqlite3 on the path and, for the descriptor test, Linux's /proc.
 */
#include "plugin-kit/SQLite/SQLite.hpp"

#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace sorvenix::kit {
namespace {

using testing::runShellCommand;
using testing::shellQuoted;
using testing::TemporaryFolder;

// What SQLite's own command-line tool prints for `sql` on `database`.
std::string toolSays(const std::string& database, const std::string& sql) {
  // Error output is merged into the result so that messages can be searched for, and -bail stops
  // at the first error. Quoting keeps the path and the statement one shell word each.
  return runShellCommand("sqlite3 -bail -batch " + shellQuoted(database) + " " + shellQuoted(sql) + " 2>&1").output;
}

// The description of the SQLiteError that `action` throws; "" when it throws none.
template <class Action>
std::string failureOf(Action&& action) {
  // Only SQLiteError is turned into text; any other exception passes through and fails the test.
  try {
    action();
  } catch (const SQLiteError& error) {
    EXPECT_STREQ(error.what(), error.description().c_str());
    return error.description();
  }
  return "";
}

std::vector<std::string> column(SQLite& db, const std::string& sql) {
  std::vector<std::string> values;
  // text() reads NULL as "", so a NULL and an empty string look alike in the result.
  db.run(sql, {}, [&](const SQLite::Row& row) { values.push_back(row.text(0)); });
  return values;
}

TEST(SQLite, FailedOpensNameThePathAndTheEnginesMessage) {
  TemporaryFolder tmp;
  tmp.folder("folder");
  struct Case {
    const char* what;
    std::string path;
    bool create;
    std::string toolTarget;  // what the tool opens to meet the same failure
  };
  const std::string missingFile = tmp / "missing.db";
  // The tool creates missing files by itself, so the cases without create open a URI with mode=rw,
  // which forbids that.
  const std::vector<Case> cases = {
      {"a folder that does not exist, with create", tmp / "nowhere/new.db", true, tmp / "nowhere/new.db"},
      {"a file that does not exist, without create", missingFile, false, "file:" + missingFile + "?mode=rw"},
      {"a folder, without create", tmp / "folder", false, "file:" + (tmp / "folder") + "?mode=rw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = failureOf([&] { SQLite db(c.path, c.create); });
    const std::string prefix = c.path + ": ";
    // Must be an ASSERT: if the text were shorter than the prefix, the substr below would throw.
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    const std::string message = text.substr(prefix.size());
    EXPECT_EQ(message, "unable to open database file");
    // The tool puts words of its own before the message, hence the search instead of a comparison.
    EXPECT_NE(toolSays(c.toolTarget, "SELECT 1").find(": " + message), std::string::npos);
  }
  // Without create nothing was made on the way.
  EXPECT_FALSE(std::filesystem::exists(missingFile));
}

TEST(SQLite, FailedStatementsGiveTheEnginesMessageAndTheStatement) {
  struct Case {
    const char* setup;  // run by the tool first; nullptr: the file holds `garbage` instead
    const char* statement;
    const char* message;
  };
  const Case cases[] = {
      {"", "SELEC 1", "near \"SELEC\": syntax error"},
      {"", "SELECT a FROM nowhere", "no such table: nowhere"},
      {"CREATE TABLE t(a);", "SELECT b FROM t", "no such column: b"},
      {"CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES(1);", "INSERT INTO t VALUES(1)",
       "UNIQUE constraint failed: t.a"},
      {"CREATE TABLE t(a NOT NULL);", "INSERT INTO t VALUES(NULL)", "NOT NULL constraint failed: t.a"},
      {nullptr, "SELECT count(*) FROM sqlite_master", "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    TemporaryFolder tmp;
    const std::string path = tmp / "test.db";
    if (c.setup == nullptr) {
      // 4096 bytes of 'x' lack the header of a database file, which SQLite notices only when a
      // statement first reads the file, not on opening.
      tmp.write("test.db", std::string(4096, 'x'));
    } else if (*c.setup) {
      ASSERT_EQ(toolSays(path, c.setup), "");
    }
    // Where the setup is empty, this run also creates the file, which the open below needs because
    // it passes false for create.
    EXPECT_NE(toolSays(path, c.statement).find(c.message), std::string::npos) << toolSays(path, c.statement);

    SQLite db(path, false);
    const std::string expected = std::string(c.message) + " in: " + c.statement;
    // The failing statement changes nothing, so run meets the same state as execute and must give
    // the same text.
    EXPECT_EQ(failureOf([&] { db.execute(c.statement); }), expected);
    EXPECT_EQ(failureOf([&] { db.run(c.statement); }), expected);
  }
}

TEST(SQLite, ExecuteRunsEveryStatementAndRunOnlyTheFirst) {
  TemporaryFolder tmp;
  SQLite db(tmp / "test.db", true);
  db.execute("CREATE TABLE t(a); INSERT INTO t VALUES('one'); INSERT INTO t VALUES('two')");
  EXPECT_EQ(column(db, "SELECT a FROM t ORDER BY rowid"), (std::vector<std::string>{"one", "two"}));

  // Only the INSERT runs. Had the DROP TABLE run too, the query below would fail instead of
  // finding three rows.
  db.run("INSERT INTO t VALUES('three'); DROP TABLE t");
  EXPECT_EQ(column(db, "SELECT a FROM t ORDER BY rowid"), (std::vector<std::string>{"one", "two", "three"}));

  // Statements before a failing one stay done.
  EXPECT_EQ(failureOf([&] { db.execute("DELETE FROM t; SELEC 1"); }),
            "near \"SELEC\": syntax error in: DELETE FROM t; SELEC 1");
  EXPECT_TRUE(column(db, "SELECT a FROM t").empty());

  // Nothing to run is no failure.
  db.execute("");
  db.run("  -- only a comment");
}

TEST(SQLite, RunBindsValuesInOrderAndKeepsTextOutOfTheStatement) {
  TemporaryFolder tmp;
  SQLite db(tmp / "test.db", true);
  db.execute("CREATE TABLE t(a, b, c, d)");
  // Pasted into the SQL, this text would close the string and drop the table; bound, it comes back
  // letter for letter.
  const std::string hostile = "x'); DROP TABLE t; --";
  db.run("INSERT INTO t VALUES(?, ?, ?, ?)", {5, hostile, nullptr, 2.5});

  std::vector<std::string> seen;
  // typeof shows the type SQLite stored, which text alone would hide: "5" could be an integer or a
  // string. The columns are declared without a type, so nothing converts the values on the way in.
  db.run("SELECT typeof(a), a, typeof(b), b, typeof(c), typeof(d), d FROM t", {}, [&](const SQLite::Row& row) {
    for (int i = 0; i < 7; ++i) seen.push_back(row.text(i));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"integer", "5", "text", hostile, "null", "real", "2.5"}));

  // A value reaches its parameter as data, also in a WHERE clause.
  int rows = 0;
  // Values go to the question marks from left to right, here b first and then a.
  db.run("SELECT a FROM t WHERE b = ? AND a = ?", {hostile, 5}, [&](const SQLite::Row&) { ++rows; });
  EXPECT_EQ(rows, 1);
  // The count stays at 1 because no row has "x" in b.
  db.run("SELECT a FROM t WHERE b = ?", {"x"}, [&](const SQLite::Row&) { ++rows; });
  EXPECT_EQ(rows, 1);

  // With no visitor an UPDATE runs to its end.
  db.run("UPDATE t SET a = a + ?", {std::int64_t{1} << 40});
  EXPECT_EQ(column(db, "SELECT a FROM t"), (std::vector<std::string>{std::to_string((std::int64_t{1} << 40) + 5)}));
}

TEST(SQLite, AVisitorsErrorStopsTheStatementAndReachesTheCaller) {
  TemporaryFolder tmp;
  SQLite db(tmp / "test.db", true);
  db.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1); INSERT INTO t VALUES(2); INSERT INTO t VALUES(3)");
  std::vector<std::int64_t> seen;
  EXPECT_THROW(db.run("SELECT a FROM t ORDER BY a", {},
                      [&](const SQLite::Row& row) {
                        seen.push_back(row.integer(0));
                        // Thrown on the second row, so the third is never visited. The type is
                        // deliberately not SQLiteError, to show that the visitor's exception
                        // arrives unchanged.
                        if (seen.size() == 2) throw std::out_of_range("enough");
                      }),
               std::out_of_range);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2}));
  // The SELECT was finalized: an unfinished one would keep the table locked.
  db.execute("DROP TABLE t");
}

TEST(SQLite, RowAccessorsReadEachKindOfValue) {
  TemporaryFolder tmp;
  SQLite db(tmp / "test.db", true);
  // One field per accessor, so each case states what every accessor makes of the same value.
  struct Read {
    std::int64_t integer;
    std::optional<double> real;
    std::optional<std::int64_t> optionalInt;
    std::string text;
    std::optional<std::string> optionalText;
    std::optional<std::string> blob;
  };
  struct Case {
    const char* expression;
    Read expected;
  };
  // NULL is 0 or "" for the plain accessors and nullopt for the optional ones. Numbers come from
  // the leading digits, so '12abc' gives 12, and 3.5 as an integer is cut to 3. Text stops at the
  // first zero byte and shows an invalid UTF-8 byte as U+FFFD, while blob returns the raw bytes:
  // for a, zero, b the text is "a" and the blob has three bytes. An empty value is "" as text but
  // nullopt as a blob.
  const Case cases[] = {
      {"NULL", {0, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt}},
      {"X''", {0, 0.0, 0, "", "", std::nullopt}},
      {"''", {0, 0.0, 0, "", "", std::nullopt}},
      {"X'00FF'", {0, 0.0, 0, "", "", std::string("\0\xff", 2)}},
      {"3.5", {3, 3.5, 3, "3.5", "3.5", "3.5"}},
      {"-7", {-7, -7.0, -7, "-7", "-7", "-7"}},
      {"'12abc'", {12, 12.0, 12, "12abc", "12abc", "12abc"}},
      {"CAST(X'61FF62' AS TEXT)",
       {0, 0.0, 0,
        "a\xEF\xBF\xBD"
        "b",
        "a\xEF\xBF\xBD"
        "b",
        "a\xff"
        "b"}},
      {"'a' || char(0) || 'b'", {0, 0.0, 0, "a", "a", std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    std::vector<Read> rows;
    // One column per accessor, so that no accessor sees another's conversion.
    const std::string e = c.expression;
    db.run("SELECT " + e + ", " + e + ", " + e + ", " + e + ", " + e + ", " + e, {}, [&](const SQLite::Row& row) {
      rows.push_back({row.integer(0), row.real(1), row.optionalInt(2), row.text(3), row.optionalText(4), row.blob(5)});
    });
    // Guards the rows[0] reads below.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer, c.expected.integer);
    EXPECT_EQ(rows[0].real, c.expected.real);
    EXPECT_EQ(rows[0].optionalInt, c.expected.optionalInt);
    EXPECT_EQ(rows[0].text, c.expected.text);
    EXPECT_EQ(rows[0].optionalText, c.expected.optionalText);
    EXPECT_EQ(rows[0].blob, c.expected.blob);
  }
}

TEST(SQLite, TransactionsCommitOrLeaveTheDatabaseAsItWas) {
  TemporaryFolder tmp;
  const std::string path = tmp / "test.db";
  SQLite db(path, true);
  // SQLite enforces foreign keys only on connections that switch them on. DEFERRABLE INITIALLY
  // DEFERRED moves the check from the INSERT to the COMMIT, which the failing commit below relies
  // on.
  db.execute(
      "PRAGMA foreign_keys = ON;"
      "CREATE TABLE parent(id INTEGER PRIMARY KEY);"
      "CREATE TABLE child(parent REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"
      "INSERT INTO parent VALUES(1)");
  const auto children = [&] { return column(db, "SELECT parent FROM child ORDER BY rowid"); };

  // The body's return value becomes the transaction's.
  const int answer = db.transaction([&] {
    db.run("INSERT INTO child VALUES(?)", {1});
    return 42;
  });
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(children(), (std::vector<std::string>{"1"}));
  // A second connection sees only committed rows, so its count of 1 proves the COMMIT took place.
  SQLite other(path, false);
  EXPECT_EQ(column(other, "SELECT count(*) FROM child"), (std::vector<std::string>{"1"}));

  // The body's own error comes back, and its writes are undone.
  EXPECT_THROW(db.transaction([&] {
    db.run("INSERT INTO child VALUES(?)", {1});
    throw std::out_of_range("body");
  }),
               std::out_of_range);
  EXPECT_EQ(children(), (std::vector<std::string>{"1"}));

  // A deferred foreign key fails the COMMIT, which leaves the transaction
  // open in SQLite: it is rolled back, so the next one can begin.
  EXPECT_EQ(failureOf([&] { db.transaction([&] { db.run("INSERT INTO child VALUES(?)", {99}); }); }),
            "FOREIGN KEY constraint failed in: COMMIT");
  EXPECT_EQ(children(), (std::vector<std::string>{"1"}));
  // Would fail at BEGIN if the failed commit had left its transaction open.
  db.transaction([&] { db.run("INSERT INTO child VALUES(?)", {1}); });
  EXPECT_EQ(children(), (std::vector<std::string>{"1", "1"}));

  // Another connection holding the write lock fails BEGIN IMMEDIATE at once;
  // the body never runs.
  other.execute("BEGIN IMMEDIATE");
  bool ran = false;
  EXPECT_EQ(failureOf([&] { db.transaction([&] { ran = true; }); }), "database is locked in: BEGIN IMMEDIATE");
  EXPECT_FALSE(ran);
  // Gives the write lock back, ending the transaction the other connection began above.
  other.execute("ROLLBACK");
}

// Paths of this process's open descriptors that are close-on-exec or not.
std::vector<std::string> descriptorsOn(const std::string& path, bool closeOnExec) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    // Compares only the start of the target, so SQLite's companion files such as test.db-wal count
    // too. A link that can no longer be read is skipped, since a descriptor may be closed while
    // the folder is walked.
    if (ec || target.string().rfind(path, 0) != 0) continue;
    // The entry's file name is the descriptor's number.
    const int flags = fcntl(std::stoi(entry.path().filename()), F_GETFD);
    if (flags >= 0 && ((flags & FD_CLOEXEC) != 0) == closeOnExec) found.push_back(target);
  }
  return found;
}

TEST(SQLite, DescriptorsAreCloseOnExecAndGoWithTheInstance) {
  TemporaryFolder tmp;
  const std::string path = tmp / "test.db";
  {
    SQLite db(path, true);
    // WAL mode makes SQLite open further files next to the database, so their descriptors are
    // checked as well.
    db.execute("PRAGMA journal_mode = WAL; CREATE TABLE t(a); INSERT INTO t VALUES(1)");
    EXPECT_FALSE(descriptorsOn(path, true).empty());
    EXPECT_EQ(descriptorsOn(path, false), std::vector<std::string>());
  }
  // The instance was destroyed at the end of the block, and its descriptors must be closed with
  // it.
  EXPECT_EQ(descriptorsOn(path, true), std::vector<std::string>());
}

}  // namespace
}  // namespace sorvenix::kit
