/*
 * Finds the start and the interval of a calendar unit and adds units to an instant, on a calendar
 * passed in as scratch. startOf and adding both set the calendar's time first, so no time carries
 * over from an earlier call. intervalOf chains them: start, one unit on, start again.
 */
#include "CalendarSearch/CalendarMath.hpp"

namespace sorvenix::calendar::detail {

UDate toUDate(Date date) {
  // Rounds down before 1970 too: half a millisecond before it becomes -1, not 0.
  const auto millis = std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch());
  return static_cast<UDate>(millis.count());
}

std::optional<Date> fromUDate(UDate millis) { return dateFromMilliseconds(millis); }

std::optional<UDate> startOf(icu::Calendar& calendar, UCalendarDateFields unit, UDate t) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(t, status);
  switch (unit) {
    case UCAL_WEEK_OF_YEAR: {
      const int32_t weekday = calendar.get(UCAL_DAY_OF_WEEK, status);
      const int32_t first = calendar.getFirstDayOfWeek(status);
      // Goes back to the week's first day: with Monday (2) first, a Sunday (1) gives (1 - 2 + 7) %
      // 7 = 6 days.
      calendar.add(UCAL_DATE, -((weekday - first + 7) % 7), status);
      break;
    }
    case UCAL_MONTH:
      calendar.set(UCAL_DATE, 1);
      break;
    case UCAL_YEAR:
      calendar.set(UCAL_DAY_OF_YEAR, 1);
      break;
    default:
      break;
  }
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  const UDate start = calendar.getTime(status);
  // ICU calls given an already failed status do no work, so this one check covers the calls above.
  if (U_FAILURE(status)) return std::nullopt;
  return start;
}

std::optional<DateInterval> intervalOf(icu::Calendar& calendar, UCalendarDateFields unit, UDate t) {
  const std::optional<UDate> start = startOf(calendar, unit, t);
  if (!start) return std::nullopt;
  // The next unit's start is looked up from inside it, so a start that a
  // clock change moved off 00:00 does not shift the end.
  const std::optional<UDate> inNext = adding(calendar, unit, 1, *start);
  if (!inNext) return std::nullopt;
  const std::optional<UDate> end = startOf(calendar, unit, *inNext);
  if (!end) return std::nullopt;
  const std::optional<Date> from = fromUDate(*start), to = fromUDate(*end);
  if (!from || !to) return std::nullopt;
  return DateInterval{*from, *to};
}

std::optional<UDate> adding(icu::Calendar& calendar, UCalendarDateFields field, int32_t amount, UDate t) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(t, status);
  calendar.add(field, amount, status);
  const UDate result = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return result;
}

}  // namespace sorvenix::calendar::detail
