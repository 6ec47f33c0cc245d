// Internal to IcsEventStore: iCalendar times as instants.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <libical/ical.h>
#include <unicode/calendar.h>

#include <chrono>
#include <memory>
#include <optional>

namespace sorvenix::calendar::ics {

// An instant as the store computes with it: whole milliseconds since 1970
// in 64 bits, which hold every year iCalendar can write. A Date counts
// nanoseconds and ends in 2262, so occurrences are worked out here and made
// Dates only at the end.
using Instant = std::chrono::sys_time<std::chrono::milliseconds>;

// The Date of an instant; nothing for one that no Date holds (before 1677
// or after 2262).
std::optional<Date> dateOf(Instant instant);

// A Date as an instant, to the millisecond below.
Instant instantOf(Date date);

// Converts iCalendar times to instants. Dates and floating times are wall
// times in ICU's default time zone. One per read: it keeps an ICU calendar
// as scratch and is not thread-safe.
class TimeReader {
 public:
  TimeReader();

  // The instant t names; nothing for a null or invalid time.
  std::optional<Instant> instant(const icaltimetype& t);

  // The instant of a wall time in the default zone.
  std::optional<Instant> wallTime(int year, int month, int day, int hour, int minute, int second);

 private:
  std::unique_ptr<icu::Calendar> calendar_;
};

// The time zone a property's TZID names: the calendar's VTIMEZONE, else
// the system's zone of that name; null for none or an unknown one.
icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar);

// t with the zone of property's TZID attached, unless t is UTC or a date.
icaltimetype withZone(icaltimetype t, icalproperty* property, icalcomponent* calendar);

// The value of the first property of kind in component, zone attached;
// null time when there is none.
icaltimetype timeProperty(icalcomponent* component, icalproperty_kind kind, icalcomponent* calendar);

}  // namespace sorvenix::calendar::ics
