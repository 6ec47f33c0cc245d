// The Spanish side of the date detector (DayDetector.hpp): finds the first
// Spanish expression of a weekday, a date or a count of days in a text and
// the day it names, relative to a given now. The single days hoy, mañana,
// ayer, pasado mañana and anteayer are the phrase tables' (TimeWords).
//
// Grammar on folded text (lower case); `_` is a run of whitespace, [x] is
// optional, numbers are ASCII digits:
//
//   match     := ["el" _] weekday [_ ("que" _ "viene" | "pasado")]
//              | ["el" _] "próximo" _ weekday | "este" _ weekday
//              | ["el" _] date | relative
//   weekday   := "lunes" | "martes" | "miércoles" | "jueves" | "viernes"
//              | "sábado" | "domingo" (also without their accents)
//   date      := D _ "de" _ month [_ "de" _ Y]   (15 de marzo de 2025)
//   month     := "enero" ... "diciembre" | "setiembre"
//   relative  := ("en" | "dentro" _ "de") _ N _ días | "hace" _ N _ días
//   días      := "día" | "días" | "dia" | "dias"
//   D := 1 or 2 digits; Y := 4 digits; N := 1-3 digits
//
// Meanings as in English (EnglishDayDetector.hpp): a weekday alone, after
// "el" or "este" is the next such day from today on; with "próximo" or
// "que viene" the first after today; with "pasado" the latest before
// today. A match stands alone, as in English.
//
// Stateless and thread-safe.
#pragma once

#include "CalendarSearch/DayDetector.hpp"

namespace sorvenix::calendar {

class SpanishDayDetector final : public DayDetector {
 public:
  std::optional<Match> firstMatch(std::string_view text, Date now, const icu::Calendar& calendar) const override;
};

}  // namespace sorvenix::calendar
