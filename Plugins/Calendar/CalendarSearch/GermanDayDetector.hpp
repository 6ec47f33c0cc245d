// The German side of the date detector (DayDetector.hpp): finds the first
// German expression of a weekday, a date or a count of days in a text and
// the day it names, relative to a given now. The single days heute, morgen,
// gestern, übermorgen and vorgestern are the phrase tables' (TimeWords).
//
// Grammar on folded text (lower case); `_` is a run of whitespace, [x] is
// optional, numbers are ASCII digits:
//
//   match     := ["am" _] (weekday | date) | qualifier _ weekday | relative
//   weekday   := "montag" | "dienstag" | "mittwoch" | "donnerstag"
//              | "freitag" | "samstag" | "sonnabend" | "sonntag"
//   qualifier := "diesen" | "nächsten" | "kommenden" | "letzten" | "vorigen"
//              | "vergangenen"
//   date      := D "." [_] month ["."] [_ Y]      (15. märz 2025)
//              | D "." M "." [Y | YY]             (15.3., 15.3.2025)
//   month     := "januar" ... "dezember" | "jan" | "feb" | "mär" | "apr"
//              | "jun" | "jul" | "aug" | "sep" | "sept" | "okt" | "nov" | "dez"
//   relative  := ("in" | "vor") _ N _ ("tag" | "tagen")
//   D, M := 1 or 2 digits; Y := 4 digits; YY := 2 digits (20YY); N := 1-3
//
// Meanings as in English (EnglishDayDetector.hpp): a weekday alone, after
// "am" or "diesen" is the next such day from today on; "nächsten" and
// "kommenden" the first after today; "letzten", "vorigen" and "vergangenen"
// the latest before today. "in N tagen" is N days ahead, "vor N tagen" back.
// "15.3" without its closing full stop is a number, not a date. A match
// stands alone, as in English.
//
// Stateless and thread-safe.
#pragma once

#include "CalendarSearch/DayDetector.hpp"

namespace sorvenix::calendar {

class GermanDayDetector final : public DayDetector {
 public:
  std::optional<Match> firstMatch(std::string_view text, Date now, const icu::Calendar& calendar) const override;
};

}  // namespace sorvenix::calendar
