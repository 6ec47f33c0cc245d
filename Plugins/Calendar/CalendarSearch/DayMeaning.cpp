#include "CalendarSearch/DayMeaning.hpp"

#include "CalendarSearch/CalendarMath.hpp"

#include <unicode/gregocal.h>

#include <memory>

namespace sorvenix::calendar::detail {

namespace {

// The instant at midday of the Gregorian date, so that a clock change at
// midnight cannot move it to another day. Absent for a date that does not
// exist.
std::optional<UDate> gregorianDate(const icu::Calendar& calendar, Date now, int year, int month, int day) {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar g(calendar.getTimeZone(), status);
  if (U_FAILURE(status)) return std::nullopt;
  if (year == 0) {
    g.setTime(toUDate(now), status);
    year = g.get(UCAL_EXTENDED_YEAR, status);
  }
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  g.clear();
  g.set(year, month - 1, 1, 12, 0, 0);
  if (day > g.getActualMaximum(UCAL_DATE, status)) return std::nullopt;
  g.set(UCAL_DATE, day);
  const UDate t = g.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return t;
}

// The weekday of the week `weeks` from now's, weeks running from Monday.
std::optional<UDate> weekdayOfWeek(icu::Calendar& c, Date now, int weekday, int weeks) {
  c.setFirstDayOfWeek(UCAL_MONDAY);
  const std::optional<UDate> inWeek = adding(c, UCAL_WEEK_OF_YEAR, weeks, toUDate(now));
  if (!inWeek) return std::nullopt;
  const std::optional<UDate> monday = startOf(c, UCAL_WEEK_OF_YEAR, *inWeek);
  if (!monday) return std::nullopt;
  // Monday is 0, Sunday 6.
  return adding(c, UCAL_DATE, (weekday + 5) % 7, *monday);
}

}  // namespace

std::optional<UDate> resolveDay(const DayMeaning& m, Date now, const icu::Calendar& calendar) {
  if (m.kind == DayMeaning::Kind::date) return gregorianDate(calendar, now, m.year, m.month, m.day);
  const std::unique_ptr<icu::Calendar> c(calendar.clone());
  if (!c) return std::nullopt;
  if (m.kind == DayMeaning::Kind::weekdayOfWeek) return weekdayOfWeek(*c, now, m.weekday, m.qualifier);
  int days = m.days;
  if (m.kind == DayMeaning::Kind::weekday) {
    UErrorCode status = U_ZERO_ERROR;
    c->setTime(toUDate(now), status);
    const int today = c->get(UCAL_DAY_OF_WEEK, status);
    if (U_FAILURE(status)) return std::nullopt;
    if (m.qualifier < 0) {
      const int back = (today - m.weekday + 7) % 7;
      days = back == 0 ? -7 : -back;
    } else {
      const int ahead = (m.weekday - today + 7) % 7;
      days = ahead == 0 && m.qualifier > 0 ? 7 : ahead;
    }
  }
  return adding(*c, UCAL_DATE, days, toUDate(now));
}

}  // namespace sorvenix::calendar::detail
