// Internal: the user's calendar and instants as numbers.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>

#include <memory>

namespace sorvenix::calendar {

// A Gregorian-or-local calendar in ICU's default time zone and locale;
// null when ICU cannot make one.
std::unique_ptr<icu::Calendar> userCalendar();

// Seconds since 1970 as a double (the wire's form of instants).
double secondsSince1970(Date date);

}  // namespace sorvenix::calendar
