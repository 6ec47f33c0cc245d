// Internal: calendar arithmetic on an ICU calendar, as the period builders,
// the day rules and the date detector need it.
//
// Every function uses the calendar as scratch: it moves the calendar's time
// and leaves it anywhere. Its time zone, rules and first weekday are used as
// they are. A result is absent when ICU reports a failure.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>

#include <optional>

namespace sorvenix::calendar::detail {

UDate toUDate(Date date);
// Absent for a time outside what a Date holds (dateFromMilliseconds).
std::optional<Date> fromUDate(UDate millis);

// The first instant of the unit containing t: unit is UCAL_DATE (the day),
// UCAL_WEEK_OF_YEAR (beginning on the calendar's first weekday), UCAL_MONTH
// or UCAL_YEAR. The first instant is 00:00, or the first wall time that
// exists when a clock change skips midnight.
std::optional<UDate> startOf(icu::Calendar& calendar, UCalendarDateFields unit, UDate t);

// The unit containing t: from its start to the start of the next one.
std::optional<DateInterval> intervalOf(icu::Calendar& calendar, UCalendarDateFields unit, UDate t);

// t plus amount of field, by the calendar's addition: wall time is kept
// across clock changes, a day past a month's end is pinned to the last day.
std::optional<UDate> adding(icu::Calendar& calendar, UCalendarDateFields field, int32_t amount, UDate t);

}  // namespace sorvenix::calendar::detail
