// The phrase tables against the figures that pin down their transcription:
// the row count after de-duplication, the histogram of phrase lengths, the
// first rows overall and among two-character phrases.
#include "CalendarSearch/TimeWords.hpp"

#include "Platform/Text/Text.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace sorvenix::calendar {
namespace {

namespace text = platform::text;

// Counts grapheme clusters, not bytes, so "本周" has length 2 although it takes six bytes in UTF-8.
// The histogram and both order checks use this unit.
std::size_t length(const SpanRow& row) { return text::graphemeCount(row.phrase); }

// The histogram's counts add up to the same 327 rows, so a row added or removed means changing
// both figures. A phrase swapped for another of equal length passes both, which is why some rows
// are also compared by text.
TEST(TimeWordsVocabulary, ChecksumOfTheSpanTable) {
  const std::vector<SpanRow>& rows = TimeWords::spans();
  EXPECT_EQ(rows.size(), 327u);

  // Length in clusters -> rows; descending order is checked below.
  const std::map<std::size_t, std::size_t> histogram = {
      {26, 1},  {24, 1},  {23, 1}, {21, 1}, {20, 3}, {19, 3}, {18, 3}, {17, 5}, {16, 8}, {15, 5}, {14, 10},
      {13, 14}, {12, 15}, {11, 7}, {10, 9}, {9, 8},  {8, 2},  {7, 1},  {5, 37}, {4, 86}, {3, 73}, {2, 34}};
  std::map<std::size_t, std::size_t> counted;
  for (const SpanRow& row : rows) ++counted[length(row)];
  EXPECT_EQ(counted, histogram);

  // Equal neighbours pass, so this fixes the order between lengths but not within one length.
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_GE(length(rows[i - 1]), length(rows[i])) << rows[i - 1].phrase << " before " << rows[i].phrase;

  // Also pins the order among equal lengths: after single rows of 26, 24, 23 and 21 clusters come
  // three of 20, three of 19 and two of the three with 18.
  const std::vector<std::string> first = {
      "el fin de semana que viene", "el próximo fin de semana", "el fin de semana pasado", "próximo fin de semana",
      "kommendes wochenende",       "ende nächsten monats",     "fin de semana pasado",    "nächstes wochenende",
      "la semana que viene",        "los últimos 30 días",      "letztes wochenende",      "este fin de semana"};
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(rows[i].phrase, first[i]) << "row " << i;

  const std::vector<std::string> firstOfTwo = {"本周", "本週", "这周", "这週", "這周", "這週",
                                               "下周", "下週", "上周", "上週", "周末", "週末"};
  std::vector<std::string> two;
  // Takes the two-cluster phrases in table order and stops at twelve, though the histogram counts
  // 34 of them. Comparing whole vectors then checks both their number and their order.
  for (const SpanRow& row : rows)
    if (length(row) == 2 && two.size() < firstOfTwo.size()) two.push_back(row.phrase);
  EXPECT_EQ(two, firstOfTwo);
}

TEST(TimeWordsVocabulary, PhrasesAreUniqueAndSearchable) {
  std::set<std::string> phrases;
  for (const SpanRow& row : TimeWords::spans()) {
    // insert reports false in second when the phrase is already in the set, so a repeated phrase
    // is named in the failure.
    EXPECT_TRUE(phrases.insert(row.phrase).second) << "twice: " << row.phrase;
    // A phrase that folding changes could never be found in a folded query.
    EXPECT_EQ(text::foldCaseAndWidth(row.phrase), row.phrase);
  }
  // These phrases are checked for folding only; repeats among them are not looked for.
  for (const MissedDay& row : TimeWords::missedDays()) EXPECT_EQ(text::foldCaseAndWidth(row.phrase), row.phrase);
}

TEST(TimeWordsVocabulary, RowsCarryTheirBuilderAndOffset) {
  struct Expected {
    const char* phrase;
    int offset;
    // Compared with == below, so two separate calls of recent(7) have to give equal builders, and
    // recent(7) and recent(30) must differ for a mix-up to show.
    PeriodBuilder make;
  };
  // The offset is signed: "前年" has -2 and "后年" has 2, both with the year builder. Rows built by
  // recent() don't share one offset: "past week" has -1, "los últimos 7 días" has 0.
  const Expected expected[] = {
      {"past week", -1, TimeWords::recent(7)},
      {"past month", -1, TimeWords::recent(30)},
      {"past weekend", -1, TimeWords::weekend},
      {"past year", -1, TimeWords::year},
      {"週末", 0, TimeWords::weekend},
      {"今年", 0, TimeWords::year},
      {"下下個月末", 2, TimeWords::monthEnd},
      {"上上个月初", -2, TimeWords::monthStart},
      {"后年", 2, TimeWords::year},
      {"前年", -2, TimeWords::year},
      {"先々月", -2, TimeWords::month},
      {"来週週末", 1, TimeWords::weekend},
      {"先月末", -1, TimeWords::monthEnd},
      {"近一个月", 0, TimeWords::recent(30)},
      {"end of next month", 1, TimeWords::monthEnd},
      {"übernächste woche", 2, TimeWords::week},
      {"letzten 30 tagen", 0, TimeWords::recent(30)},
      {"los últimos 7 días", 0, TimeWords::recent(7)},
      {"a fin de mes", 0, TimeWords::monthEnd},
      {"weekend", 0, TimeWords::weekend},
  };
  for (const Expected& e : expected) {
    const SpanRow* found = nullptr;
    for (const SpanRow& row : TimeWords::spans())
      if (row.phrase == e.phrase) found = &row;
    // ASSERT rather than EXPECT, because the next lines dereference found; a phrase missing from
    // the table ends the test here.
    ASSERT_NE(found, nullptr) << e.phrase;
    EXPECT_EQ(found->offset, e.offset) << e.phrase;
    EXPECT_EQ(found->make, e.make) << e.phrase;
  }
}

}  // namespace
}  // namespace sorvenix::calendar
