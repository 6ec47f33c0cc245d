/*
 * Exercises a small settings store kept as one JSON object per file: where the file lives, how
 * values are written and read back, and what is refused. Damaged files are planted on disk to show
 * that reading treats them as empty, while the next write first moves them to a spare name.
 * Another test forks several writers on one file to show that updates are read, changed and
 * written back as one step. Write methods return 0 or an errno value, which the tests compare
 * directly.
 */
#include "Platform/Defaults/Defaults.hpp"
#include "Platform/Files/SetAside.hpp"

#include "Support/JsonNumbers.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvenix::platform {
namespace {

using testing::ScopedEnv;
using testing::TemporaryFolder;

// Directory order is unspecified, so the names are sorted to compare with a fixed list.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Defaults, SuiteLivesInTheConfigFolderAndRejectsNamesThatAreNoFileNames) {
  ScopedEnv env;
  env.set("XDG_CONFIG_HOME", "/cfg");
  ASSERT_TRUE(Defaults::suite("com.dravimo.sorvenix"));
  EXPECT_EQ(Defaults::suite("com.dravimo.sorvenix")->path(), "/cfg/com.dravimo.sorvenix.json");
  // The last name carries an explicit length of 3; without it the view would end at the NUL and
  // become the valid name "a".
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("a\0b", 3)}) {
    EXPECT_FALSE(Defaults::suite(bad)) << bad;
  }
}

TEST(Defaults, ValuesRoundTripThroughAPrivateFileReplacedWhole) {
  TemporaryFolder tmp;
  Defaults d(tmp / "config/nested/suite.json");  // folders are made on the first write
  EXPECT_FALSE(d.value("x"));
  EXPECT_FALSE(d.boolValue("x"));

  ASSERT_EQ(d.set("flag", false), 0);
  ASSERT_EQ(d.set("table", boost::json::parse(R"({"q":{"paths":{"/a \"b\"\n":1.7},"used":7.5e8}})")), 0);
  ASSERT_EQ(d.set("flag", true), 0);  // replaced in place, order kept
  ASSERT_EQ(d.set("gone", 1), 0);
  ASSERT_EQ(d.remove("gone"), 0);

  // Comparing the whole text also pins the key order, the escaping, the closing newline and the
  // number format: 7.5e8 comes back as 7.5e+08.
  EXPECT_EQ(TemporaryFolder::read(d.path()),
            "{\"flag\":true,\"table\":{\"q\":{\"paths\":{\"/a \\\"b\\\"\\n\":1.7},\"used\":7.5e+08}}}\n");
  EXPECT_TRUE(d.boolValue("flag"));
  auto table = d.dictionary("table");
  ASSERT_TRUE(table);
  EXPECT_DOUBLE_EQ(table->at("q").at("paths").at("/a \"b\"\n").as_double(), 1.7);
  // A value of another type reads as absent, not as an empty dictionary.
  EXPECT_FALSE(d.dictionary("flag"));

  struct stat st {};
  ASSERT_EQ(stat(d.path().c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((tmp / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No temporary file is left behind; the lock file stays for the next writer.
  EXPECT_EQ(namesIn(tmp / "config/nested"), (std::vector<std::string>{"suite.json", "suite.json.lock"}));
}

TEST(Defaults, WhatJsonCannotHoldIsRefusedAndTheFileKept) {
  TemporaryFolder tmp;
  Defaults d(tmp / "s.json");
  ASSERT_EQ(d.set("a", 1), 0);
  const std::string before = TemporaryFolder::read(d.path());
  EXPECT_EQ(d.set("n", std::nan("")), EINVAL);
  EXPECT_EQ(d.set("i", HUGE_VAL), EINVAL);
  EXPECT_EQ(d.set("s", "bad \xff byte"), EINVAL);
  // Keys are checked as well as values: \xc3 opens a two-byte UTF-8 sequence that never ends.
  EXPECT_EQ(d.set("\xc3", 1), EINVAL);
  EXPECT_EQ(TemporaryFolder::read(d.path()), before);
  // No set-aside copy appears, because the refused value was at fault and not the file.
  EXPECT_EQ(namesIn(tmp.path()), (std::vector<std::string>{"s.json", "s.json.lock"}));
}

TEST(Defaults, MalformedFilesReadEmptyAndAreMovedAsideByTheNextWrite) {
  std::string deep;
  // Builds 70 nested objects, which must be rejected; the 60 at the end of this test must be
  // accepted, so the limit lies between.
  for (int i = 0; i < 70; ++i) deep += "{\"k\":";
  deep += "1";
  for (int i = 0; i < 70; ++i) deep += "}";
  std::vector<std::string> bad = {
      "{",                       // cut short
      "[1, 2]",                  // not an object
      "{\"a\": 1,}",             // trailing comma
      "{\"a\": 1} // note",      // comment
      "{\"a\": \"\xff\"}",       // ill-formed UTF-8
      "\xef\xbb\xbf{\"a\": 1}",  // byte-order mark
      deep,                      // nesting beyond the limit
  };
  // A number no double holds: read, it could never be written again, and
  // every later write would fail.
  for (const std::string& number : sorvenix::testing::numbersBeyondDouble()) {
    bad.push_back("{\"a\": [" + number + "], \"c\": 1}");
  }
  for (const auto& text : bad) {
    TemporaryFolder tmp;
    const std::string path = tmp.write("s.json", text);
    Defaults d(path);
    EXPECT_TRUE(d.values().empty()) << text;
    ASSERT_EQ(d.set("b", 2), 0) << text;
    // Nothing is salvaged from the damaged text: even where "a" was readable, only the new key is
    // written.
    EXPECT_EQ(TemporaryFolder::read(path), "{\"b\":2}\n");
    // The set-aside file keeps the original bytes, so its owner can still repair it by hand.
    EXPECT_EQ(TemporaryFolder::read(path + ".bad"), text);
  }
  // Nesting within the limit is fine.
  TemporaryFolder tmp;
  std::string ok;
  for (int i = 0; i < 60; ++i) ok += "{\"k\":";
  ok += "1";
  for (int i = 0; i < 60; ++i) ok += "}";
  EXPECT_TRUE(Defaults(tmp.write("ok.json", ok)).value("k"));
}

TEST(Defaults, ASecondDamagedFileIsSetAsideBesideTheFirst) {
  TemporaryFolder tmp;
  const std::string path = tmp.write("s.json", "{\"first\":");
  Defaults d(path);
  ASSERT_EQ(d.set("a", 1), 0);
  // Overwrites the good file with a damaged one, so each following set has to find the next unused
  // name: .bad, then .bad-2, then .bad-3.
  tmp.write("s.json", "[\"second\"]");
  ASSERT_EQ(d.set("b", 2), 0);
  tmp.write("s.json", "third}");
  ASSERT_EQ(d.set("c", 3), 0);
  EXPECT_EQ(TemporaryFolder::read(path), "{\"c\":3}\n");
  EXPECT_EQ(TemporaryFolder::read(path + ".bad"), "{\"first\":");
  EXPECT_EQ(TemporaryFolder::read(path + ".bad-2"), "[\"second\"]");
  EXPECT_EQ(TemporaryFolder::read(path + ".bad-3"), "third}");

  // With every name taken the damaged file stays, and nothing is written.
  for (int n = 4; n <= platform::files::maxSetAsideNames; ++n) tmp.write("s.json.bad-" + std::to_string(n), "");
  tmp.write("s.json", "fourth");
  // The write fails rather than overwrite an earlier set-aside file or the damaged one.
  EXPECT_EQ(d.set("d", 4), EEXIST);
  EXPECT_EQ(TemporaryFolder::read(path), "fourth");
}

TEST(Defaults, AnEmptyFileIsAnEmptySuiteAndAFolderIsAnError) {
  TemporaryFolder tmp;
  Defaults empty(tmp.write("e.json", ""));
  EXPECT_TRUE(empty.values().empty());
  EXPECT_EQ(empty.set("a", 1), 0);
  // Zero bytes count as a suite without values, not as damage, so nothing is moved aside.
  EXPECT_FALSE(std::filesystem::exists(tmp / "e.json.bad"));

  std::filesystem::create_directory(tmp / "dir.json");
  Defaults folder(tmp / "dir.json");
  bool called = false;
  // The error must come before the callback runs, so a caller's change is never computed against
  // values that could not be read.
  EXPECT_EQ(folder.update([&](boost::json::object&) { called = true; }), EISDIR);
  EXPECT_FALSE(called);
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "dir.json"));
}

TEST(Defaults, ConcurrentWritersFromSeveralProcessesLoseNoUpdate) {
  TemporaryFolder tmp;
  Defaults d(tmp / "count.json");
  constexpr int writers = 4, rounds = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int r = 0; r < rounds; ++r) {
        // Failures are counted and passed on through the exit status, because a failed check
        // inside the child would not reach the parent's test result.
        failures += d.update([&](boost::json::object& o) {
          auto it = o.find("count");
          // The right side is evaluated before o["count"] can insert, so the iterator is not used
          // after an insertion that might invalidate it.
          o["count"] = (it == o.end() ? 0 : it->value().as_int64()) + 1;
          o["writer" + std::to_string(w)] = r;
        }) != 0;
      }
      // _exit skips destructors and exit handlers; a normal exit could run the test framework's
      // clean-up a second time in the child.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto values = d.values();
  // Four writers with 25 rounds make 100. If two writers read the same count, one increment would
  // be lost and the total would fall short.
  EXPECT_EQ(values.at("count").as_int64(), writers * rounds);
  for (int w = 0; w < writers; ++w) EXPECT_EQ(values.at("writer" + std::to_string(w)).as_int64(), rounds - 1);
}

TEST(Defaults, BoolConversionFollowsThePlatformDefaults) {
  struct Row {
    const char* json;
    bool expected;
  };
  // Numbers are true unless zero. Strings may have leading spaces, a sign and leading zeros before
  // the deciding character, so "007" and "  +1" are true but "-0" is false. Null, arrays and
  // objects are false.
  const Row rows[] = {
      {"true", true},    {"false", false},   {"1", true},          {"0", false},      {"-2", true},
      {"0.0", false},    {"0.5", true},      {"\"YES\"", true},    {"\"yes\"", true}, {"\"true\"", true},
      {"\"T\"", true},   {"\"no\"", false},  {"\"false\"", false}, {"\"\"", false},   {"\"0\"", false},
      {"\"007\"", true}, {"\"  +1\"", true}, {"\"-0\"", false},    {"\" y\"", true},  {"\"maybe\"", false},
      {"null", false},   {"[1]", false},     {"{\"a\":1}", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(boolFrom(boost::json::parse(row.json)), row.expected) << row.json;
  }
}

}  // namespace
}  // namespace sorvenix::platform
