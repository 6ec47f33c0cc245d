/*
 * Exercises the memory of which path was picked for a query: record adds a choice, paths gives
 * back the best ones, and both work on one table in a defaults store. The store is static state,
 * so the fixture points it at a file in a temporary folder before each test. Tests read the raw
 * table to check scores, and write broken or full tables into it to see how reading and recording
 * cope.
 */
#include "SorvenixCore/ranking/QueryChoices.hpp"

#include "Support/TemporaryFolder.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include <filesystem>

namespace sorvenix::core {
namespace {

using Strings = std::vector<std::string>;
using std::chrono::seconds;

QueryChoices::Date at(long long sinceReferenceDate) {
  // The stored "used" value counts from the same reference: at(40) is read back as 40.
  return QueryChoices::Date(seconds(978'307'200 + sinceReferenceDate));
}

class QueryChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override { QueryChoices::setDefaults(platform::Defaults(tmp / "suite.json")); }

  // The stored scores of one query key.
  std::map<std::string, double> scores(const std::string& key) {
    // Reads the table directly, without going through paths and its on/off switch. An entry looks
    // like {"paths":{"/P":1},"used":10}; a missing table or key gives an empty map.
    std::map<std::string, double> result;
    auto table = QueryChoices::defaults().dictionary("queryChoices");
    if (!table || !table->contains(key)) return result;
    for (const auto& p : table->at(key).at("paths").as_object()) result[p.key()] = p.value().to_number<double>();
    return result;
  }

  sorvenix::testing::TemporaryFolder tmp;
};

TEST_F(QueryChoicesTest, ScoresDecayAndTheBestComeFirst) {
  QueryChoices::record("notes", "/P", at(10));
  EXPECT_EQ(scores("notes"), (std::map<std::string, double>{{"/P", 1}}));
  // Each recording multiplies the query's scores by 0.7 and adds 1 to the chosen path: 1 × 0.7 + 1
  // = 1.7 for /P, which then falls to 1.19 and 0.833 as /Q is picked twice.
  QueryChoices::record("notes", "/P", at(20));
  EXPECT_NEAR(scores("notes")["/P"], 1.7, 1e-9);
  QueryChoices::record("notes", "/Q", at(30));
  EXPECT_NEAR(scores("notes")["/P"], 1.19, 1e-9);
  EXPECT_NEAR(scores("notes")["/Q"], 1.0, 1e-9);
  EXPECT_EQ(QueryChoices::paths("notes"), (Strings{"/P", "/Q"}));
  QueryChoices::record("notes", "/Q", at(40));
  EXPECT_NEAR(scores("notes")["/P"], 0.833, 1e-9);
  EXPECT_NEAR(scores("notes")["/Q"], 1.7, 1e-9);
  EXPECT_EQ(QueryChoices::paths("notes"), (Strings{"/Q", "/P"}));
  EXPECT_EQ(QueryChoices::defaults().dictionary("queryChoices")->at("notes").at("used").to_number<double>(), 40);
}

TEST_F(QueryChoicesTest, AQueryKeepsItsFourBestPaths) {
  // All four are recorded at the same time and still decay, so the number of later choices matters
  // and not the time between them: /A has three after it, and 0.7 × 0.7 × 0.7 = 0.343.
  for (const char* p : {"/A", "/B", "/C", "/D"}) QueryChoices::record("q", p, at(1));
  auto s = scores("q");
  EXPECT_NEAR(s["/A"], 0.343, 1e-9);
  EXPECT_NEAR(s["/B"], 0.49, 1e-9);
  EXPECT_NEAR(s["/C"], 0.7, 1e-9);
  EXPECT_NEAR(s["/D"], 1.0, 1e-9);
  // /A would fall to 0.2401, below the 0.343 of /B, so it is the one to go when /E makes five.
  QueryChoices::record("q", "/E", at(2));
  EXPECT_EQ(QueryChoices::paths("q"), (Strings{"/E", "/D", "/C", "/B"}));
}

TEST_F(QueryChoicesTest, EqualScoresInPathOrder) {
  // /b is stored ahead of /a, so the expected result shows that equal scores are ordered by path
  // and not by their place in the table.
  ASSERT_EQ(QueryChoices::defaults().set("queryChoices",
                                         boost::json::parse(R"({"q":{"paths":{"/b":1,"/a":1.0,"/c":2},"used":0}})")),
            0);
  EXPECT_EQ(QueryChoices::paths("q"), (Strings{"/c", "/a", "/b"}));
}

TEST_F(QueryChoicesTest, QueryKeysAreTrimmedOfBlanksAndLowercased) {
  QueryChoices::record("  Foo\t", "/1", at(1));
  EXPECT_EQ(QueryChoices::paths("foo"), (Strings{"/1"}));
  EXPECT_EQ(QueryChoices::paths("\u3000FOO\u00a0"), (Strings{"/1"}));  // ideographic and no-break spaces
  EXPECT_TRUE(QueryChoices::paths("foo\n").empty());                   // a line break stays in the key
  EXPECT_EQ(QueryChoices::key("foo\n"), "foo\n");
  EXPECT_EQ(QueryChoices::key(" \u00c4BC\u0130 "), "\u00e4bci\u0307");  // full lowercasing

  for (const char* blank : {"", "   ", "\t\u3000"}) {
    QueryChoices::record(blank, "/x", at(2));
    EXPECT_TRUE(QueryChoices::paths(blank).empty());
  }
  // The spellings of "foo" share one entry, and the blank queries added none.
  EXPECT_EQ(QueryChoices::defaults().dictionary("queryChoices")->size(), 1u);
}

TEST_F(QueryChoicesTest, TheSwitchHidesChoicesButRecordingGoesOn) {
  EXPECT_TRUE(QueryChoices::isEnabled());  // no value means on
  QueryChoices::record("q", "/1", at(1));
  for (auto off : {boost::json::value(false), boost::json::value("NO"), boost::json::value(0)}) {
    ASSERT_EQ(QueryChoices::defaults().set("rankRecentlyUsed", off), 0);
    EXPECT_FALSE(QueryChoices::isEnabled());
    EXPECT_TRUE(QueryChoices::paths("q").empty());
  }
  // Recorded while the switch is off; once it is on again, /2 leads with 1 over /1 with 0.7.
  QueryChoices::record("q", "/2", at(2));
  ASSERT_EQ(QueryChoices::defaults().set("rankRecentlyUsed", "YES"), 0);
  EXPECT_TRUE(QueryChoices::isEnabled());
  EXPECT_EQ(QueryChoices::paths("q"), (Strings{"/2", "/1"}));
}

TEST_F(QueryChoicesTest, UnreadableTablesReadEmptyAndAreReplaced) {
  struct Row {
    const char* table;
    // Counts the new entry plus what survived: a damaged "q" that is still an object stays in the
    // table, whereas a table that cannot be read as a whole is lost.
    std::size_t entriesAfterRecord;
  };
  const Row rows[] = {
      {R"("a string")", 1},                            // replaced by a table of the new entry
      {R"({"q":{"paths":{"/1":1}},"other":[1]})", 1},  // one entry that is no dictionary spoils the table
      {R"({"q":{"paths":{"/1":"high"}}})", 2},         // a score that is no number: no paths for q
      {R"({"q":{"paths":[1]}})", 2},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(QueryChoices::defaults().set("queryChoices", boost::json::parse(row.table)), 0);
    EXPECT_TRUE(QueryChoices::paths("q").empty()) << row.table;
    QueryChoices::record("new", "/n", at(5));
    auto stored = QueryChoices::defaults().dictionary("queryChoices");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), row.entriesAfterRecord) << row.table;
    EXPECT_EQ(QueryChoices::paths("new"), (Strings{"/n"}));
  }
  // A path that JSON cannot hold is not recorded, and what was there stays.
  QueryChoices::record("new", "/bad\xff", at(6));
  EXPECT_EQ(QueryChoices::paths("new"), (Strings{"/n"}));
}

TEST_F(QueryChoicesTest, TheOldestQueryIsEvictedBeyondFiveHundred) {
  boost::json::object table;
  for (int i = 0; i < 500; ++i) {
    boost::json::object entry;
    entry["paths"] = boost::json::object{{"/p", 1}};
    // Query 137 is the oldest; the rest were used later.
    entry["used"] = i == 137 ? 5 : 1000 + i;
    table["query " + std::to_string(i)] = std::move(entry);
  }
  ASSERT_EQ(QueryChoices::defaults().set("queryChoices", std::move(table)), 0);
  QueryChoices::record("query 42", "/again", at(3000));  // an existing query: nothing to evict
  EXPECT_EQ(QueryChoices::defaults().dictionary("queryChoices")->size(), 500u);
  QueryChoices::record("query 500", "/new", at(3001));
  auto stored = QueryChoices::defaults().dictionary("queryChoices");
  EXPECT_EQ(stored->size(), 500u);
  EXPECT_FALSE(stored->contains("query 137"));
  EXPECT_TRUE(stored->contains("query 500"));
  // "query 0", used at 1000, is the next oldest; that it stays shows that eviction went by age and
  // stopped at one.
  EXPECT_TRUE(stored->contains("query 0"));
}

}  // namespace
}  // namespace sorvenix::core
