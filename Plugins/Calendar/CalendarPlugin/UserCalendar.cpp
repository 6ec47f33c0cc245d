/*
 * Makes an ICU calendar from the default time zone and locale, and turns instants into seconds.
 */
#include "CalendarPlugin/UserCalendar.hpp"

#include <unicode/timezone.h>

namespace sorvenix::calendar {

std::unique_ptr<icu::Calendar> userCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance adopts the time zone, so nothing here deletes it.
  std::unique_ptr<icu::Calendar> calendar(
      icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale::getDefault(), status));
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

double secondsSince1970(Date date) { return std::chrono::duration<double>(date.time_since_epoch()).count(); }

}  // namespace sorvenix::calendar
