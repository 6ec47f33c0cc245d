// TimeWords::parse on one table: query, now and time zone against the range
// and the words that remain.
#include "CalendarSearch/TimeWords.hpp"

#include "CalendarTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace sorvenix::calendar {
namespace {

using testing::calendarIn;
using testing::instant;

// Berlin changes its clocks on 31 March 2024, so with the Wednesday below, a range that reaches
// April has an end at +02:00 while its start may still be at +01:00.
constexpr const char* berlin = "Europe/Berlin";
// 13 March 2024, the middle of a week that runs from Monday 11 to Monday 18. That leaves weekdays
// on both sides of now: "letzten Montag" is 11 March, two days back, and "el viernes" is 15 March,
// two days ahead.
constexpr const char* wednesday = "2024-03-13T10:00+01:00";  // a Wednesday in Berlin

// One query with everything its result depends on. Rows share no state, since the test builds a
// new calendar for each, so they can be added or moved freely within the table.
struct Case {
  const char* query;
  // Written with its own UTC offset, so it fixes an instant without help from the zone. The offset
  // should be the one in force in that zone on that date, or the local day will not be the one the
  // row seems to show.
  const char* now;
  // Decides which local day now falls on and where midnights lie; the expected bounds must be
  // written with the offsets of this zone.
  const char* zone;
  // The first instant of the first day, normally local midnight. In the Santiago row it is 01:00,
  // because the clock skips the hour before it.
  const char* from;  // nullptr: no range
  // The start of the day after the last one, so a single day ends at the next midnight. It must be
  // set whenever from is, because the test converts both as soon as from is not null.
  const char* to;
  // What is left once the phrase is taken out, in query order and already folded for case and
  // width. Small connecting words are expected to vanish: 下周的会议 leaves only 会议, and 现在 leaves 现.
  std::vector<std::string> words;
};

// Weeks begin on Monday here although the calendars passed in begin theirs on Sunday. "past week"
// is seven days ending with today, 7 to 13 March, while "last week" is the calendar week from 4 to
// 10 March; "past month" is likewise thirty days, from 13 February. The end of a month is its last
// seven days, 24 to 30 April for 下个月底. A bare day number rolls over, so 31号 asked in February 2024
// gives 2 March, whereas 2月30日 names its month and gives no range.
const Case cases[] = {
    // No phrase: every word stays, folded for case.
    {"", wednesday, berlin, nullptr, nullptr, {}},
    {"Lunch", wednesday, berlin, nullptr, nullptr, {"lunch"}},
    {"的", wednesday, berlin, nullptr, nullptr, {}},
    {"现在", wednesday, berlin, nullptr, nullptr, {"现"}},
    // Folding: case and width, never diacritics.
    {"NEXT WEEK", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {}},
    {"ＮＥＸＴ　ＷＥＥＫ ＬＵＮＣＨ", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"lunch"}},
    {"Nächste Woche Zahnarzt", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"zahnarzt"}},
    {"naechste woche", wednesday, berlin, nullptr, nullptr, {"naechste", "woche"}},
    {"NAECHSTE WOCHE", wednesday, berlin, nullptr, nullptr, {"naechste", "woche"}},
    // Latin-led phrases stand alone; punctuation does not touch them.
    {"weekends", wednesday, berlin, nullptr, nullptr, {"weekends"}},
    {"biweekly", wednesday, berlin, nullptr, nullptr, {"biweekly"}},
    {"next week!", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"!"}},
    {"会议next week", wednesday, berlin, nullptr, nullptr, {"会议next", "week"}},
    {"会议 next week", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"会议"}},
    // Phrases and separators are whole grapheme clusters: a combining mark
    // keeps a phrase from ending, and joins a space without ending it.
    {"下周\xCC\x81", wednesday, berlin, nullptr, nullptr, {"下周\xCC\x81"}},
    {"next week\xCC\xB2", wednesday, berlin, nullptr, nullptr, {"next", "week\xCC\xB2"}},
    {"lunch \xCC\x81"
     "dinner",
     wednesday,
     berlin,
     nullptr,
     nullptr,
     {"lunch", "dinner"}},
    // Longest phrase first, then build order; one phrase per query.
    {"上上周", wednesday, berlin, "2024-02-26T00:00+01:00", "2024-03-04T00:00+01:00", {}},
    {"下个月底", wednesday, berlin, "2024-04-24T00:00+02:00", "2024-05-01T00:00+02:00", {}},
    {"next week next month", wednesday, berlin, "2024-04-01T00:00+02:00", "2024-05-01T00:00+02:00", {"next", "week"}},
    {"週末 週末", wednesday, berlin, "2024-03-16T00:00+01:00", "2024-03-18T00:00+01:00", {"週末"}},
    {"下周末", wednesday, berlin, "2024-03-23T00:00+01:00", "2024-03-25T00:00+01:00", {}},
    {"周末下周", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"周末"}},
    {"this week last week", wednesday, berlin, "2024-03-11T00:00+01:00", "2024-03-18T00:00+01:00", {"last", "week"}},
    {"下周的会议", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-25T00:00+01:00", {"会议"}},
    {"la semana pasada", wednesday, berlin, "2024-03-04T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"semana pasada", wednesday, berlin, "2024-03-04T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"先々週", wednesday, berlin, "2024-02-26T00:00+01:00", "2024-03-04T00:00+01:00", {}},
    {"今年", wednesday, berlin, "2024-01-01T00:00+01:00", "2025-01-01T00:00+01:00", {}},
    {"próximo año", wednesday, berlin, "2025-01-01T00:00+01:00", "2026-01-01T00:00+01:00", {}},
    // Runs of days against calendar periods; parts of months.
    {"past week", wednesday, berlin, "2024-03-07T00:00+01:00", "2024-03-14T00:00+01:00", {}},
    {"last week", wednesday, berlin, "2024-03-04T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"past month", wednesday, berlin, "2024-02-13T00:00+01:00", "2024-03-14T00:00+01:00", {}},
    {"last month", wednesday, berlin, "2024-02-01T00:00+01:00", "2024-03-01T00:00+01:00", {}},
    {"最近7天", wednesday, berlin, "2024-03-07T00:00+01:00", "2024-03-14T00:00+01:00", {}},
    {"past weekend", wednesday, berlin, "2024-03-09T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"end of next month", wednesday, berlin, "2024-04-24T00:00+02:00", "2024-05-01T00:00+02:00", {}},
    {"monatsende", wednesday, berlin, "2024-03-25T00:00+01:00", "2024-04-01T00:00+02:00", {}},
    {"月初", wednesday, berlin, "2024-03-01T00:00+01:00", "2024-03-08T00:00+01:00", {}},
    // Weekends: asked on a Sunday, the weekend under way; on a Monday, the coming one.
    {"this weekend", "2024-03-17T15:00+01:00", berlin, "2024-03-16T00:00+01:00", "2024-03-18T00:00+01:00", {}},
    {"this weekend", "2024-03-18T09:00+01:00", berlin, "2024-03-23T00:00+01:00", "2024-03-25T00:00+01:00", {}},
    // Clock changes: weeks stay seven calendar days (167 and 169 hours).
    {"this week", "2024-03-27T12:00+01:00", berlin, "2024-03-25T00:00+01:00", "2024-04-01T00:00+02:00", {}},
    {"this week", "2024-10-23T12:00+02:00", berlin, "2024-10-21T00:00+02:00", "2024-10-28T00:00+01:00", {}},
    {"past week", "2024-04-02T12:00+02:00", berlin, "2024-03-27T00:00+01:00", "2024-04-03T00:00+02:00", {}},
    {"this week", "2024-03-08T12:00-05:00", "America/New_York", "2024-03-04T00:00-05:00", "2024-03-11T00:00-04:00", {}},
    {"下周", "2024-03-13T01:00+08:00", "Asia/Shanghai", "2024-03-18T00:00+08:00", "2024-03-25T00:00+08:00", {}},
    // A day whose midnight does not exist begins at 01:00.
    {"hoy", "2024-09-08T12:00-03:00", "America/Santiago", "2024-09-08T01:00-03:00", "2024-09-09T00:00-03:00", {}},
    // Single days of the table, in table order.
    {"übermorgen", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"heute morgen", wednesday, berlin, "2024-03-13T00:00+01:00", "2024-03-14T00:00+01:00", {"morgen"}},
    {"pasado mañana", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"mañana", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {}},
    {"明晚 吃饭", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {"吃饭"}},
    // Chinese day counts.
    {"3天后", wednesday, berlin, "2024-03-16T00:00+01:00", "2024-03-17T00:00+01:00", {}},
    {"三天后", wednesday, berlin, "2024-03-16T00:00+01:00", "2024-03-17T00:00+01:00", {}},
    {"十天前", wednesday, berlin, "2024-03-03T00:00+01:00", "2024-03-04T00:00+01:00", {}},
    {"十五天后", wednesday, berlin, "2024-03-28T00:00+01:00", "2024-03-29T00:00+01:00", {}},
    {"二十五天后", wednesday, berlin, "2024-04-07T00:00+02:00", "2024-04-08T00:00+02:00", {}},
    {"两天后", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"3 天 以前", wednesday, berlin, "2024-03-10T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"一二天后", wednesday, berlin, nullptr, nullptr, {"一二天后"}},
    {"十十天后", wednesday, berlin, nullptr, nullptr, {"十十天后"}},
    // Days of the current month, also when past.
    {"15号", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"开会 10號", wednesday, berlin, "2024-03-10T00:00+01:00", "2024-03-11T00:00+01:00", {"开会"}},
    {"31号", "2024-02-10T10:00+01:00", berlin, "2024-03-02T00:00+01:00", "2024-03-03T00:00+01:00", {}},
    {"3月15号", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},  // the detector's
    {"32号", wednesday, berlin, nullptr, nullptr, {"32号"}},
    {"0号", wednesday, berlin, nullptr, nullptr, {"0号"}},
    {"152号", wednesday, berlin, nullptr, nullptr, {"152号"}},
    // The detector comes first and wins over a table phrase, which stays words.
    {"next week friday", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {"next", "week"}},
    {"Dinner Tomorrow", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {"dinner"}},
    {"heute march 20", wednesday, berlin, "2024-03-20T00:00+01:00", "2024-03-21T00:00+01:00", {"heute"}},
    // German and Spanish weekdays, dates and day counts (their day words
    // are the table's, above).
    {"Zahnarzt am Freitag", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {"zahnarzt"}},
    {"nächsten Mittwoch", wednesday, berlin, "2024-03-20T00:00+01:00", "2024-03-21T00:00+01:00", {}},
    {"letzten Montag", wednesday, berlin, "2024-03-11T00:00+01:00", "2024-03-12T00:00+01:00", {}},
    {"15. März 2025", wednesday, berlin, "2025-03-15T00:00+01:00", "2025-03-16T00:00+01:00", {}},
    {"am 1.4.", wednesday, berlin, "2024-04-01T00:00+02:00", "2024-04-02T00:00+02:00", {}},
    {"version 1.5", wednesday, berlin, nullptr, nullptr, {"version", "1.5"}},
    {"in 3 Tagen", wednesday, berlin, "2024-03-16T00:00+01:00", "2024-03-17T00:00+01:00", {}},
    {"vor 2 Tagen", wednesday, berlin, "2024-03-11T00:00+01:00", "2024-03-12T00:00+01:00", {}},
    {"nächste Woche Freitag",
     wednesday,
     berlin,
     "2024-03-15T00:00+01:00",
     "2024-03-16T00:00+01:00",
     {"nächste", "woche"}},
    {"el viernes", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"el lunes que viene", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-19T00:00+01:00", {}},
    {"martes pasado", wednesday, berlin, "2024-03-12T00:00+01:00", "2024-03-13T00:00+01:00", {}},
    {"este miércoles", wednesday, berlin, "2024-03-13T00:00+01:00", "2024-03-14T00:00+01:00", {}},
    {"15 de abril de 2025", wednesday, berlin, "2025-04-15T00:00+02:00", "2025-04-16T00:00+02:00", {}},
    {"cena el 2 de marzo", wednesday, berlin, "2024-03-02T00:00+01:00", "2024-03-03T00:00+01:00", {"cena"}},
    {"dentro de 10 días", wednesday, berlin, "2024-03-23T00:00+01:00", "2024-03-24T00:00+01:00", {}},
    {"hace 3 dias", wednesday, berlin, "2024-03-10T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    // Chinese and Japanese single days: day words, weekdays alone and of a
    // week (which run from Monday), dates and Japanese day counts.
    {"明天", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {}},
    {"今天 开会", wednesday, berlin, "2024-03-13T00:00+01:00", "2024-03-14T00:00+01:00", {"开会"}},
    {"会议明日", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {"会议"}},
    {"今日の会議", wednesday, berlin, "2024-03-13T00:00+01:00", "2024-03-14T00:00+01:00", {"会議"}},
    {"あした", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {}},
    {"後天", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"大前天", wednesday, berlin, "2024-03-10T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"一昨日", wednesday, berlin, "2024-03-11T00:00+01:00", "2024-03-12T00:00+01:00", {}},
    {"星期五", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"周三", wednesday, berlin, "2024-03-13T00:00+01:00", "2024-03-14T00:00+01:00", {}},
    {"下周一 开会", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-19T00:00+01:00", {"开会"}},
    {"上个星期天", wednesday, berlin, "2024-03-10T00:00+01:00", "2024-03-11T00:00+01:00", {}},
    {"这周日", wednesday, berlin, "2024-03-17T00:00+01:00", "2024-03-18T00:00+01:00", {}},
    {"下下週五", wednesday, berlin, "2024-03-29T00:00+01:00", "2024-03-30T00:00+01:00", {}},
    {"来週の月曜日", wednesday, berlin, "2024-03-18T00:00+01:00", "2024-03-19T00:00+01:00", {}},
    {"金曜日", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {}},
    {"先週火曜", wednesday, berlin, "2024-03-05T00:00+01:00", "2024-03-06T00:00+01:00", {}},
    {"2025年3月15日", wednesday, berlin, "2025-03-15T00:00+01:00", "2025-03-16T00:00+01:00", {}},
    {"三月十五日 生日", wednesday, berlin, "2024-03-15T00:00+01:00", "2024-03-16T00:00+01:00", {"生日"}},
    {"3日後", wednesday, berlin, "2024-03-16T00:00+01:00", "2024-03-17T00:00+01:00", {}},
    {"十日前", wednesday, berlin, "2024-03-03T00:00+01:00", "2024-03-04T00:00+01:00", {}},
    // ... and what they leave alone: weeks of the table, days that do not
    // exist, numbers glued to other digits; a day word wins over the table.
    {"下周末", wednesday, berlin, "2024-03-23T00:00+01:00", "2024-03-25T00:00+01:00", {}},
    {"2月30日", wednesday, berlin, nullptr, nullptr, {"2月30日"}},
    {"13月5日", wednesday, berlin, nullptr, nullptr, {"13月5日"}},
    {"明天 下周", wednesday, berlin, "2024-03-14T00:00+01:00", "2024-03-15T00:00+01:00", {"下周"}},
    // A day that no instant of the calendar library holds (beyond 2262, or
    // a day whose end is) gives no range; its words stay.
    {"dentist 4493-10-21", wednesday, berlin, nullptr, nullptr, {"dentist", "4493-10-21"}},
    {"2263-01-01", wednesday, berlin, nullptr, nullptr, {"2263-01-01"}},
    {"12/31/9999", wednesday, berlin, nullptr, nullptr, {"12/31/9999"}},
    {"1600-01-01", wednesday, berlin, nullptr, nullptr, {"1600-01-01"}},
    {"2262-04-11", wednesday, "UTC", nullptr, nullptr, {"2262-04-11"}},
    {"2262-04-10", wednesday, "UTC", "2262-04-10T00:00+00:00", "2262-04-11T00:00+00:00", {}},
};

// Checks the range and the words separately, without stopping at the first failure, so one run
// reports each row that is wrong. The message carries the query and now, as several rows ask the
// same query at different times.
TEST(TimeWordsParse, Table) {
  for (const Case& c : cases) {
    // Built per row because the zone differs between rows.
    const auto calendar = calendarIn(c.zone);
    const TimeWords::ParsedQuery parsed = TimeWords::parse(c.query, instant(c.now), *calendar);
    // Starts as a query without a range, which is already the full expectation for rows whose from
    // is null.
    TimeWords::ParsedQuery expected{std::nullopt, c.words};
    // Both ends are compared as instants, so a range one hour off after a clock change fails. For
    // the week of 25 March the ends are 167 hours apart, not 168.
    if (c.from) expected.range = DateInterval{instant(c.from), instant(c.to)};
    EXPECT_EQ(parsed.range, expected.range) << c.query << " at " << c.now;
    // Compares order and spelling as well as content: "Lunch" must come back as "lunch", but
    // "nächste" must keep its umlaut.
    EXPECT_EQ(parsed.words, expected.words) << c.query << " at " << c.now;
  }
}

// The parser needs weeks from Monday and a calendar standing at now, and the caller's calendar
// offers neither. Whatever it adjusts to get there must not show in the object passed in.
TEST(TimeWordsParse, LeavesTheCallersCalendarAlone) {
  const auto calendar = calendarIn(berlin);
  UErrorCode status = U_ZERO_ERROR;
  // The epoch is far from the now passed to parse, so a calendar left standing at the query's time
  // would be noticed.
  calendar->setTime(0, status);
  // The result is dropped on purpose; "next week" is asked because it depends on both the first
  // day of the week and the current time.
  TimeWords::parse("next week", instant(wednesday), *calendar);
  // Sunday comes from the en_US locale that calendarIn sets; Monday here would mean that parse had
  // changed the caller's object.
  EXPECT_EQ(calendar->getFirstDayOfWeek(status), UCAL_SUNDAY);
  EXPECT_EQ(calendar->getTime(status), 0);
}

// Six threads parse the same six queries at once, and each must end up with the same results in
// the same order. Anything parse builds on first use and then shares has to withstand this.
TEST(TimeWordsParse, ConcurrentFirstUseAgrees) {
  // Mixed so that different routes are taken: table phrases, a Chinese day number, an English day
  // word and a plain word that gives no range.
  const char* queries[] = {"下个月底", "next week", "übermorgen", "15号", "tomorrow", "lunch"};
  // Sized before any thread starts and never resized after, so each thread can append to its own
  // inner vector without a lock. Its size also sets the number of threads.
  std::vector<std::vector<TimeWords::ParsedQuery>> seen(6);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing t while the threads run; by
  // reference, two of them could write to the same slot.
  for (std::size_t t = 0; t < seen.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread has its own calendar, as one ICU calendar is not meant to be used by several
      // threads at once.
      const auto calendar = calendarIn(berlin);
      for (const char* q : queries) seen[t].push_back(TimeWords::parse(q, instant(wednesday), *calendar));
    });
  // All threads must have finished before seen is read below, and destroying a thread that was not
  // joined would end the process.
  for (std::thread& t : threads) t.join();
  // Thread 0 is the reference, so the comparison starts at 1.
  for (std::size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
  // Agreement alone would also hold if every thread had found nothing. The first query, 下个月底, must
  // therefore have given a range.
  EXPECT_TRUE(seen[0][0].range.has_value());
}

// Positions count bytes of the UTF-8 text, not characters. 会议 takes six bytes and the space one,
// so the phrase begins at 7; 3天后 is one byte plus twice three, so it ends at 14, the end being
// exclusive. Counted in characters it would be 3 to 6, and substr would cut out the wrong piece.
TEST(TimeWordsMissed, PositionsAreByteOffsetsInTheText) {
  const auto calendar = calendarIn(berlin);
  const std::string text = "会议 3天后 见";
  const auto found = TimeWords::missed(text, instant(wednesday), *calendar);
  // Must stop the test on failure, since the next line reads through found.
  ASSERT_TRUE(found);
  EXPECT_EQ(text.substr(found->begin, found->end - found->begin), "3天后");
  // A text with no day in it gives an empty result rather than an empty stretch.
  EXPECT_FALSE(TimeWords::missed("lunch", instant(wednesday), *calendar));
}

}  // namespace
}  // namespace sorvenix::calendar
