// Time phrases in calendar queries: "lunch next week", "会议 下周",
// "nächste Woche Zahnarzt". parse splits a query into an optional date range
// and the words that remain.
//
// The query is folded for case and width (not diacritics: "nächste" stays),
// then at most one phrase is taken out, by the first of these steps that
// recognises one:
//  1. the date detector: the first single day that one of its sides finds
//     (English, German, Spanish, and Chinese with Japanese: the
//     *DayDetector.hpp files) gives the whole day it names;
//  2. the phrase table spans() (weeks, weekends, months, their first and
//     last days, years and recent days in English, German, Spanish, Chinese
//     and Japanese), longest phrase first; the first row found gives its
//     period;
//  3. missed(): single days outside English ("heute", "明晚"), Chinese day
//     counts ("3天后", "十天前") and days of the month ("15号").
// The phrase is replaced by a space; the text is split at whitespace and
// each piece loses the particles 的, の, 在 and 于 at its ends.
//
// Latin-led phrases (first letter below U+0250) count only where no letter
// touches them on either side: "week" is not found in "weekend" nor in
// "会议next week" (Chinese characters are letters too); Chinese and Japanese
// phrases count anywhere ("周" inside "上周末"). Phrases are matched on
// whole grapheme clusters.
//
// Weeks run from Monday 00:00 to the next Monday 00:00 in the calendar's
// time zone, whatever the calendar's own first weekday. Every interval ends
// at the first instant of the following period.
//
// Everything here is thread-safe: the tables are built once and then only
// read, and each call works on its own copy of the calendar.
#pragma once

#include "CalendarSearch/Dates.hpp"
#include "CalendarSearch/PeriodBuilder.hpp"

#include <unicode/calendar.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::calendar {

// A row of the phrase table.
struct SpanRow {
  std::string phrase;  // lower case, diacritics kept, NFC
  int offset;
  PeriodBuilder make;
};

// A row of the single-day table: a phrase and its day offset from today.
struct MissedDay {
  std::string_view phrase;
  int offset;
};

namespace TimeWords {

// A parsed query.
struct ParsedQuery {
  std::optional<DateInterval> range;  // absent unless a phrase was recognised
  std::vector<std::string> words;     // the remaining words, folded, in order

  bool operator==(const ParsedQuery&) const = default;
};

// A phrase recognised in a text: its byte offsets and its interval.
struct Recognised {
  std::size_t begin;
  std::size_t end;
  DateInterval range;
};

// The query's range and words, relative phrases resolved against now (the
// detector's too). Never fails: what is not recognised stays in words. A
// phrase whose interval the calendar cannot compute stays in words as well,
// and the query gets no range. calendar is copied, never changed.
ParsedQuery parse(std::string_view query, Date now, const icu::Calendar& calendar);

// The last step of parse, by itself, on a text already folded: the first
// missedDays() row found, in table order ("heute morgen" gives today), else
// a Chinese day count, else a day of the current month (also when already
// past; "3月15号" is not one). Absent when none is found.
// Requires: text is valid UTF-8 (folded text always is).
std::optional<Recognised> missed(std::string_view text, Date now, const icu::Calendar& calendar);

inline constexpr PeriodBuilder week{PeriodBuilder::Period::week};
inline constexpr PeriodBuilder weekend{PeriodBuilder::Period::weekend};
inline constexpr PeriodBuilder month{PeriodBuilder::Period::month};
inline constexpr PeriodBuilder monthStart{PeriodBuilder::Period::monthStart};
inline constexpr PeriodBuilder monthEnd{PeriodBuilder::Period::monthEnd};
inline constexpr PeriodBuilder year{PeriodBuilder::Period::year};

// The builder of today and the days - 1 days before it.
constexpr PeriodBuilder recent(int days) { return {PeriodBuilder::Period::recent, days}; }

// The phrase table: 327 rows, longest phrase (in grapheme clusters) first,
// rows of equal length in the order the table composes them. Built on first
// use; the reference lives for the process.
const std::vector<SpanRow>& spans();

// The single-day table, in the order missed() searches it.
std::span<const MissedDay> missedDays();

}  // namespace TimeWords

}  // namespace sorvenix::calendar
