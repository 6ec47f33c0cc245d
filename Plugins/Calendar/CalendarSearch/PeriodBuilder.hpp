// The period builders of the time-phrase table: each turns an offset (0 this
// period, 1 the next, -1 the last, ...) and an instant into an interval.
//
// A builder is a small value: it can be compared, so a table row's builder
// can be checked. Builders are pure and thread-safe.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>

#include <optional>

namespace sorvenix::calendar {

struct PeriodBuilder {
  enum class Period { week, weekend, month, monthStart, monthEnd, year, recent };

  Period period;
  int days = 0;  // recent only: how many days, today included

  // The interval for offset and now in calendar's time zone and rules;
  // adding is the calendar's (wall time kept, no wrapping):
  //  week        the week containing now + offset weeks, from the
  //              calendar's first weekday 00:00 to the next one
  //  month, year the month or year containing now + offset of the unit
  //  weekend     week(offset)'s start + 5 days to its end (with weeks
  //              beginning on Monday: Saturday 00:00 to Monday 00:00)
  //  monthStart  month(offset)'s first 7 days
  //  monthEnd    month(offset)'s last 7 days
  //  recent      offset ignored: the `days` days ending at tomorrow 00:00
  // Absent only when ICU fails a computation, which it does not for
  // offsets of a few periods. calendar is copied, never changed.
  std::optional<DateInterval> operator()(int offset, Date now, const icu::Calendar& calendar) const;

  // The same on a calendar the caller gives up as scratch (its time moves).
  std::optional<DateInterval> build(int offset, Date now, icu::Calendar& scratch) const;

  bool operator==(const PeriodBuilder&) const = default;
};

}  // namespace sorvenix::calendar
