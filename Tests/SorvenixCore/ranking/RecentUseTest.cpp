/*
 * Checks how recent use of files becomes a score, first on the formula alone and then on scores
 * read from XBEL lists of recent files. A fixed time is passed as the present in each call, so
 * ages and scores do not shift with the clock.
 */
#include "SorvenixCore/ranking/RecentUse.hpp"

#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::core {
namespace {

using std::chrono::hours;
using std::chrono::seconds;
using Date = RecentUse::Date;

const std::string fixtures = std::string(SORVENIX_SOURCE_DIR) + "/Tests/Platform/fixtures";
const Date now = Date(seconds(1717113600));  // 2024-05-31T00:00:00Z

TEST(RecentUse, ScoreFormula) {
  struct Row {
    std::int64_t uses;
    Date lastUsed;
    double score;
    double tolerance;
  };
  // The values fit (1 + log2(1 + uses)) × e^(−days / 30): 3 uses give 3 today, and 3 / e ≈ 1.1036
  // after 30 days.
  const Row rows[] = {
      {1, now, 2.0, 1e-12},
      {3, now, 3.0, 1e-12},
      {3, now - hours(24 * 30), 1.1036, 1e-4},
      {10, now - hours(24 * 90), 0.222, 1e-3},
      {0, now, 2.0, 1e-12},  // no uses count as one
      {-5, now, 2.0, 1e-12},
      {1, now + hours(24 * 10), 2.0, 1e-12},  // a future use does not decay
  };
  for (const auto& row : rows) {
    EXPECT_NEAR(RecentUse::score(row.uses, row.lastUsed, now), row.score, row.tolerance) << row.uses;
  }
}

TEST(RecentUse, ScoresOfTheFilesUsedWithinTheWindow) {
  const auto scores = RecentUse::scores(fixtures + "/recently-used.xbel", now);
  // The file last used 91 days ago is outside the window; the web page is no file.
  ASSERT_EQ(scores.size(), 3u);
  EXPECT_NEAR(scores.at("/home/ana/Documents/report.odt"), 1.4264949, 1e-6);  // 5 uses summed over two apps
  // The keys are plain paths: characters such as "%" and "#", which a file URL has to escape, come
  // back decoded.
  EXPECT_NEAR(scores.at("/home/ana/M\xc3\xbasica/a b%#?.mp3"), 0.5503887, 1e-6);
  EXPECT_NEAR(scores.at("/home/ana/Projects"), 0.8299692, 1e-6);
  // A list that does not exist gives no scores rather than an error.
  EXPECT_EQ(RecentUse::scores(fixtures + "/missing.xbel", now).size(), 0u);
}

TEST(RecentUse, ALaterEntryForTheSamePathWins) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string file = tmp.write("recently-used.xbel", R"(<?xml version="1.0"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a" visited="2024-05-31T00:00:00Z"><info><metadata>
    <bookmark:applications><bookmark:application name="x" modified="2024-05-31T00:00:00Z" count="3"/></bookmark:applications>
  </metadata></info></bookmark>
  <bookmark href="file:///a" visited="2024-05-31T00:00:00Z"/>
  <bookmark href="file:///future" visited="2024-06-30T00:00:00Z"/>
</xbel>)");
  const auto scores = RecentUse::scores(file, now);
  // The second entry names no application, so it counts as one use and scores 2.0; the first, with
  // three uses, would have given 3.0.
  EXPECT_DOUBLE_EQ(scores.at("/a"), 2.0);
  EXPECT_DOUBLE_EQ(scores.at("/future"), 2.0);
}

}  // namespace
}  // namespace sorvenix::core
