/*
 * Tests the reading of the recently used files from the whole to its parts: a stored file in
 * GLib's format, then inline XML with repeats and damage, then the URI and date parsers alone, and
 * last the file's location. Input that cannot be used is expected to cost only its own entry, or
 * to give an empty list or nullopt, without an exception. Expected dates are written as Unix
 * seconds through at().
 */
#include "Platform/RecentFiles/RecentFiles.hpp"

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::platform::recent {
namespace {

using namespace std::chrono;

const std::string fixtures = std::string(SORVENIX_SOURCE_DIR) + "/Tests/Platform/fixtures";

// at(1714725000, 250) is 2024-05-03T08:30:00.250Z.
Date at(long long unixSeconds, long long millis = 0) { return Date(seconds(unixSeconds)) + milliseconds(millis); }

// recently-used.xbel as GLib's bookmark writer produced it.
TEST(RecentFiles, ReadsTheFileGLibWrites) {
  const auto files = readRecentFiles(fixtures + "/recently-used.xbel");
  struct Row {
    std::string path;
    Date lastUsed;
    std::optional<std::int64_t> uses;
  };
  // Compared by position below, so the order of the bookmarks in the file is checked too.
  const std::vector<Row> expected = {
      // The latest of visited, modified and both applications' dates; counts summed.
      {"/home/ana/Documents/report.odt", at(1714725000, 250), 5},
      // Escaped UTF-8, space, '%', '#' and '?'.
      {"/home/ana/M\xc3\xbasica/a b%#?.mp3", at(1713769200), 1},
      // A name that is not UTF-8 keeps its raw byte.
      {"/home/ana/caf\xe9.bin", at(1709251200), 7},
      // A folder's trailing '/' goes; a visit dated in another zone.
      {"/home/ana/Projects", at(1714833900), 1},
      // https://example.org/page is no local file.
  };
  // Must stop the test on a mismatch, since the loop indexes files by the length of expected.
  ASSERT_EQ(files.size(), expected.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].path, expected[i].path);
    EXPECT_EQ(files[i].lastUsed, expected[i].lastUsed) << files[i].path;
    EXPECT_EQ(files[i].uses, expected[i].uses) << files[i].path;
  }
}

TEST(RecentFiles, RepeatsOtherPrefixesOlderWritersAndDamage) {
  const auto files = parseRecentFiles(R"(<?xml version="1.0"?>
<xbel version="1.0" xmlns:bm="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a" visited="2024-01-01T00:00:00Z"/>
  <bookmark href="file://localhost/b" modified="2024-01-02T00:00:00Z">
    <info><metadata owner="http://freedesktop.org"><bm:applications>
      <bm:application name="old" exec="old" timestamp="1704240000" count="2"/>
      <bm:application name="bad" exec="bad" modified="yesterday" count="-3"/>
    </bm:applications></metadata></info>
  </bookmark>
  <bookmark href="file:///a" visited="2024-02-01T00:00:00Z"/>
  <bookmark href="file:///no-date"/>
  <bookmark href="file://server/share/x" visited="2024-01-01T00:00:00Z"/>
  <bookmark href="file:///bad%2" visited="2024-01-01T00:00:00Z"/>
  <separator/>
</xbel>)");
  // Six bookmarks go in and three come out: the one without a date, the one on another host and
  // the one with a cut-off escape are dropped, and their neighbours survive.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].path, "/a");
  EXPECT_EQ(files[0].uses, std::nullopt);  // no application: no count
  EXPECT_EQ(files[1].path, "/b");
  // 1704240000 is 2024-01-03, one day after the bookmark's own modified date. The unreadable
  // "yesterday" of the second application does not spoil the result.
  EXPECT_EQ(files[1].lastUsed, at(1704240000));  // the older "timestamp" is later than modified
  EXPECT_EQ(files[1].uses, 2);                   // a negative count is ignored
  EXPECT_EQ(files[2].path, "/a");                // a repeat is listed again, in file order
  // 2024-02-01, the repeat's own date: the two entries for "/a" are not merged.
  EXPECT_EQ(files[2].lastUsed, at(1706745600));

  // Empty text, an unclosed root, a foreign root element and a document that declares an external
  // entity all give an empty list, just as a missing file does.
  for (const char* bad :
       {"", "<xbel>", "<other><bookmark href=\"file:///a\" visited=\"2024-01-01T00:00:00Z\"/></other>",
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><xbel>&e;</xbel>"}) {
    EXPECT_TRUE(parseRecentFiles(bad).empty()) << bad;
  }
  EXPECT_TRUE(readRecentFiles("/nonexistent/recently-used.xbel").empty());
}

TEST(RecentFiles, FileURIsDecodeToRawPaths) {
  struct Row {
    const char* uri;
    std::optional<std::string> path;
  };
  // The scheme and "localhost" match in any case, and an empty host is local too. A trailing slash
  // goes unless it is the root. '?' is an ordinary character here, but '#' refuses the URI.
  // Escapes become raw bytes, valid UTF-8 or not, except "%2F", which would add a separator to a
  // name, and "%00", which would end a C string early.
  const Row rows[] = {
      {"file:///", "/"},
      {"file:///a/b/", "/a/b"},
      {"FILE:///x", "/x"},
      {"file://LocalHost/x", "/x"},
      {"file:///%41%62%c3%A9", "/Ab\xc3\xa9"},
      {"file:///%ff", "/\xff"},
      {"file:///a?b", "/a?b"},
      {"file:///a#frag", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%4", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file://host/a", std::nullopt},
      {"file:relative", std::nullopt},
      {"file://", std::nullopt},
      {"https://example.org/a", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(pathFromFileURI(row.uri), row.path) << row.uri;
}

TEST(RecentFiles, DatesInTheFormsGLibWrites) {
  struct Row {
    const char* text;
    std::optional<Date> date;
  };
  // The offset is subtracted to reach UTC: 10:30 at +02 and 06:00 at -02:30 are both 08:30. A time
  // without a zone is read as UTC. Impossible dates such as February 30 are refused, not rolled
  // over into March, and nothing may follow the zone.
  const Row rows[] = {
      {"2024-05-03T08:30:00Z", at(1714725000)},
      {"2024-05-03T08:30:00.250000Z", at(1714725000, 250)},
      {"2024-05-03T10:30:00+02", at(1714725000)},
      {"2024-05-03T10:30:00+0200", at(1714725000)},
      {"2024-05-03T06:00:00-02:30", at(1714725000)},
      {"2024-05-03T08:30:00", at(1714725000)},
      {"1970-01-01T00:00:00Z", at(0)},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"2024-05-03T24:00:00Z", std::nullopt},
      {"2024-05-03 08:30:00Z", std::nullopt},
      {"2024-05-03T08:30:00.Z", std::nullopt},
      {"2024-05-03T08:30:00Zjunk", std::nullopt},
      {"9999-01-01T00:00:00Z", std::nullopt},  // beyond what the clock holds
      {"", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(parseDate(row.text), row.date) << row.text;
}

TEST(RecentFiles, TheFileLivesInTheDataFolder) {
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", "/data");
  EXPECT_EQ(recentlyUsedFile(), "/data/recently-used.xbel");
}

}  // namespace
}  // namespace sorvenix::platform::recent
