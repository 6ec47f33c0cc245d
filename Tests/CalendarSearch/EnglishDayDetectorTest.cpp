// The detector's grammar: what it matches (the matched text and the day it
// names, from a fixed now) and what it must leave to the phrase table or to
// the words.
#include "CalendarSearch/EnglishDayDetector.hpp"

#include "CalendarTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvenix::calendar {
namespace {

using testing::calendarIn;
using testing::instant;

// Wednesday 13 March 2024, 10:00 in Berlin.
constexpr const char* now = "2024-03-13T10:00+01:00";

// The local date of an instant in Berlin, as YYYY-MM-DD.
std::string berlinDay(Date date) {
  const auto calendar = calendarIn("Europe/Berlin");
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count()),
                    status);
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", calendar->get(UCAL_YEAR, status),
                calendar->get(UCAL_MONTH, status) + 1, calendar->get(UCAL_DATE, status));
  return out;
}

TEST(EnglishDayDetector, Matches) {
  struct Case {
    const char* text;
    const char* matched;
    const char* day;
  };
  const Case cases[] = {
      {"today", "today", "2024-03-13"},
      {"lunch tonight", "tonight", "2024-03-13"},
      {"Tomorrow", "Tomorrow", "2024-03-14"},
      {"call yesterday!", "yesterday", "2024-03-12"},
      // Weekdays from a Wednesday: bare and "this" from today on, "next" after today, "last" before.
      {"wednesday", "wednesday", "2024-03-13"},
      {"friday standup", "friday", "2024-03-15"},
      {"monday", "monday", "2024-03-18"},
      {"this wednesday", "this wednesday", "2024-03-13"},
      {"next wednesday", "next wednesday", "2024-03-20"},
      {"next fri", "next fri", "2024-03-15"},
      {"last wednesday", "last wednesday", "2024-03-06"},
      {"last thurs", "last thurs", "2024-03-07"},
      {"meet on sunday", "on sunday", "2024-03-17"},
      {"on next tuesday", "on next tuesday", "2024-03-19"},
      // Dates; without a year, in now's year (also when past).
      {"march 15", "march 15", "2024-03-15"},
      {"Jan. 2nd, 2025 party", "Jan. 2nd, 2025", "2025-01-02"},
      {"sept 9", "sept 9", "2024-09-09"},
      {"15 march", "15 march", "2024-03-15"},
      {"the 4th of july 2023", "4th of july 2023", "2023-07-04"},
      {"on feb 29", "on feb 29", "2024-02-29"},
      {"2025-03-15", "2025-03-15", "2025-03-15"},
      {"due 3/15", "3/15", "2024-03-15"},
      {"12/31/2024", "12/31/2024", "2024-12-31"},
      {"1/5/25", "1/5/25", "2025-01-05"},
      {"may 5 10:00", "may 5", "2024-05-05"},
      // Counted days.
      {"in 3 days", "in 3 days", "2024-03-16"},
      {"in 1 day", "in 1 day", "2024-03-14"},
      {"20 days ago", "20 days ago", "2024-02-22"},
      // The first match wins.
      {"friday or tomorrow", "friday", "2024-03-15"},
  };
  const auto calendar = calendarIn("Europe/Berlin");
  const EnglishDayDetector detector;
  for (const Case& c : cases) {
    const std::string text = c.text;
    const auto match = detector.firstMatch(text, instant(now), *calendar);
    ASSERT_TRUE(match) << c.text;
    EXPECT_EQ(text.substr(match->begin, match->end - match->begin), c.matched) << c.text;
    EXPECT_EQ(berlinDay(match->date), c.day) << c.text;
  }
}

TEST(EnglishDayDetector, LeavesPeriodsAndWordsAlone) {
  const char* texts[] = {
      // Periods belong to the phrase table.
      "next week",
      "this weekend",
      "last month",
      "march",
      "next year",
      "past 7 days",
      "last 7 days",
      "end of next month",
      "in march",
      // Ordinary words and glued text.
      "sun conference",
      "sat exam",
      "wed",
      "may",
      "todays",
      "yesterdays news",
      "会议today",
      "today2",
      "fridays",
      "mon",
      // Days that do not exist, numbers that are no dates.
      "feb 30",
      "2023-02-29",
      "13/1",
      "march 32",
      "3/15/2025x",
      "v2/3/15",
      "3-15",
      "in 1000 days",
      "2024-03-150",
      "3 days",
  };
  const auto calendar = calendarIn("Europe/Berlin");
  const EnglishDayDetector detector;
  for (const char* text : texts) {
    const auto match = detector.firstMatch(text, instant(now), *calendar);
    EXPECT_FALSE(match) << text << " matched " << std::string(text).substr(match->begin, match->end - match->begin);
  }
}

TEST(EnglishDayDetector, ResolvesInTheCalendarsZone) {
  // 23:30 on Wednesday in Berlin is already Thursday in Tokyo.
  const EnglishDayDetector detector;
  const auto tokyo = calendarIn("Asia/Tokyo");
  const auto match = detector.firstMatch("today", instant("2024-03-13T23:30+01:00"), *tokyo);
  ASSERT_TRUE(match);
  const auto tomorrowInTokyo = instant("2024-03-14T00:00+09:00");
  EXPECT_GE(match->date, tomorrowInTokyo);
  EXPECT_LT(match->date, tomorrowInTokyo + std::chrono::hours(24));
}

}  // namespace
}  // namespace sorvenix::calendar
