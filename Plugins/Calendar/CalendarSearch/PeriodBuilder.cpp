/*
 * Turns a kind of period and an offset in units from the present one into a DateInterval. The call
 * operator works on a clone of the calendar and hands it to build, which picks the unit, finds the
 * interval holding the shifted time and, for weekends and month edges, trims it by days. A step
 * that yields no date empties the result, and the helpers pass that on unchanged.
 */
#include "CalendarSearch/PeriodBuilder.hpp"

#include "CalendarSearch/CalendarMath.hpp"

#include <memory>

namespace sorvenix::calendar {

namespace {

using detail::adding;
using detail::fromUDate;
using detail::intervalOf;
using detail::toUDate;

// The unit interval containing now + offset units.
std::optional<DateInterval> shifted(icu::Calendar& c, UCalendarDateFields unit, int offset, Date now) {
  const std::optional<UDate> t = adding(c, unit, offset, toUDate(now));
  if (!t) return std::nullopt;
  return intervalOf(c, unit, *t);
}

// The period's last days, counted back from its end.
std::optional<DateInterval> lastDays(icu::Calendar& c, std::optional<DateInterval> period, int days) {
  if (!period) return std::nullopt;
  // Counts back from the end, so the length of the month does not matter: with 7 days, March gives
  // the 25th to the 31st.
  const std::optional<UDate> start = adding(c, UCAL_DATE, -days, toUDate(period->end));
  const std::optional<Date> from = start ? fromUDate(*start) : std::nullopt;
  if (!from) return std::nullopt;
  return DateInterval{*from, period->end};
}

// The period's first days.
std::optional<DateInterval> firstDays(icu::Calendar& c, std::optional<DateInterval> period, int days) {
  if (!period) return std::nullopt;
  const std::optional<UDate> end = adding(c, UCAL_DATE, days, toUDate(period->start));
  const std::optional<Date> to = end ? fromUDate(*end) : std::nullopt;
  if (!to) return std::nullopt;
  return DateInterval{period->start, *to};
}

// Today and the days - 1 days before it.
std::optional<DateInterval> recentDays(icu::Calendar& c, int days, Date now) {
  // The count starts at the end of today, so today is one of the days: 7 means today and the six
  // before it.
  return lastDays(c, intervalOf(c, UCAL_DATE, toUDate(now)), days);
}

}  // namespace

std::optional<DateInterval> PeriodBuilder::build(int offset, Date now, icu::Calendar& c) const {
  switch (period) {
    case Period::week:
      return shifted(c, UCAL_WEEK_OF_YEAR, offset, now);
    case Period::weekend: {
      const std::optional<DateInterval> week = shifted(c, UCAL_WEEK_OF_YEAR, offset, now);
      if (!week) return std::nullopt;
      // Five days after the start is Saturday because weeks run from Monday; with another first
      // weekday this would be wrong.
      const std::optional<UDate> saturday = adding(c, UCAL_DATE, 5, toUDate(week->start));
      const std::optional<Date> from = saturday ? fromUDate(*saturday) : std::nullopt;
      if (!from) return std::nullopt;
      return DateInterval{*from, week->end};
    }
    case Period::month:
      return shifted(c, UCAL_MONTH, offset, now);
    case Period::monthStart:
      return firstDays(c, shifted(c, UCAL_MONTH, offset, now), 7);
    case Period::monthEnd:
      return lastDays(c, shifted(c, UCAL_MONTH, offset, now), 7);
    case Period::year:
      return shifted(c, UCAL_YEAR, offset, now);
    case Period::recent:
      // The offset plays no part here; the length comes from the member days.
      return recentDays(c, days, now);
  }
  return std::nullopt;
}

std::optional<DateInterval> PeriodBuilder::operator()(int offset, Date now, const icu::Calendar& calendar) const {
  // build needs a calendar it can change, while the caller's is const, so the work is done on a
  // copy. clone can return null, which gives no interval.
  const std::unique_ptr<icu::Calendar> scratch(calendar.clone());
  if (!scratch) return std::nullopt;
  return build(offset, now, *scratch);
}

}  // namespace sorvenix::calendar
