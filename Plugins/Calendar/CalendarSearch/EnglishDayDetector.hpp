// The English side of the date detector (DayDetector.hpp): finds the first
// English expression of a single day in a text and the day it names,
// relative to a given now. It stands where a platform date detector would,
// for the day words the phrase tables leave out.
//
// Grammar, ASCII case-insensitive; `_` is a run of whitespace, [x] is
// optional, and numbers are ASCII digits:
//
//   match       := ["on" _] single | relative
//   single      := "today" | "tonight" | "tomorrow" | "yesterday"
//                | [qualifier _] weekday-name | qualifier _ weekday-abbr
//                | date
//   qualifier   := "this" | "next" | "last"
//   weekday-name:= "monday" | "tuesday" | ... | "sunday"
//   weekday-abbr:= "mon" | "tue" | "tues" | "wed" | "thu" | "thur" | "thurs"
//                | "fri" | "sat" | "sun"
//   date        := month ["."] _ D [ordinal] [[","] _ Y]
//                | D [ordinal] _ ["of" _] month ["."] [[","] _ Y]
//                | Y "-" M "-" D                (2025-03-15)
//                | M "/" D ["/" (Y | YY)]       (3/15, 3/15/2025, 3/15/25)
//   month       := "january" ... "december" | "jan" | "feb" | "mar" | "apr"
//                | "may" | "jun" | "jul" | "aug" | "sep" | "sept" | "oct"
//                | "nov" | "dec"
//   ordinal     := "st" | "nd" | "rd" | "th"    (right after D)
//   relative    := "in" _ N _ ("day" | "days") | N _ ("day" | "days") _ "ago"
//   D, M := 1 or 2 digits; Y := 4 digits; YY := 2 digits (20YY); N := 1-3 digits
//
// Meanings: today, tonight, tomorrow, yesterday are now's day, +1, -1; a
// bare weekday or "this"/"on" weekday is the next such day from today on
// (today included); "next" weekday the first one after today; "last"
// weekday the latest one before today; "in N days" and "N days ago" are N
// calendar days ahead or back. Dates are Gregorian in the calendar's time
// zone; a date without a year falls in now's year; a date that does not
// exist (February 30) is no match.
//
// A match stands alone: no letter or digit touches it on either side, and
// no "/" or "-" touches a digit at its edge (3/15/2025x is no match, and
// neither is its 3/15). Abbreviated weekdays need a qualifier, because
// "sun", "sat" and "wed" are ordinary words. Week, weekend, month and year
// phrases ("next week", "this weekend", "march", "last month") are never
// matched: they belong to the phrase table.
//
// Stateless and thread-safe.
#pragma once

#include "CalendarSearch/DayDetector.hpp"

namespace sorvenix::calendar {

class EnglishDayDetector final : public DayDetector {
 public:
  std::optional<Match> firstMatch(std::string_view text, Date now, const icu::Calendar& calendar) const override;
};

}  // namespace sorvenix::calendar
