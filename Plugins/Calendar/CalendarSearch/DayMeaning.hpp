// Internal: what a date detector's match says about its day, and the day
// that names relative to a now, in a calendar's time zone. Shared by the
// detectors of each language.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>

#include <optional>

namespace sorvenix::calendar::detail {

struct DayMeaning {
  enum class Kind {
    daysFromToday,  // "tomorrow", "in 3 days", 明天
    weekday,        // "friday", "next friday": relative to today
    weekdayOfWeek,  // 下周一: the weekday of a week relative to this one
    date,           // "march 15, 2025", 3月15日
  };
  Kind kind = Kind::daysFromToday;
  int days = 0;     // daysFromToday
  int weekday = 0;  // weekday, weekdayOfWeek: ICU's number, Sunday 1 to Saturday 7
  // weekday: 0 the next such day from today on (today included), 1 the
  // first after today, -1 the latest before today; weekdayOfWeek: weeks
  // from this one (weeks run from Monday).
  int qualifier = 0;
  int year = 0;  // date: 0 for now's year
  int month = 0;
  int day = 0;

  static DayMeaning daysFromToday(int days) { return {Kind::daysFromToday, days}; }
  static DayMeaning weekdayNamed(int weekday, int qualifier) { return {Kind::weekday, 0, weekday, qualifier}; }
  static DayMeaning weekdayOfWeek(int weekday, int weeks) { return {Kind::weekdayOfWeek, 0, weekday, weeks}; }
  static DayMeaning date(int year, int month, int day) { return {Kind::date, 0, 0, 0, year, month, day}; }
};

// An instant within the day m names, resolved against now in calendar's
// time zone (calendar is copied, never changed). Absent for a date that
// does not exist (February 30) or that the calendar cannot compute.
std::optional<UDate> resolveDay(const DayMeaning& m, Date now, const icu::Calendar& calendar);

}  // namespace sorvenix::calendar::detail
