// Internal to IcsEventStore: iCalendar times as instants.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <libical/ical.h>
#include <unicode/calendar.h>

#include <memory>
#include <optional>

namespace sorvenix::calendar::ics {

// Converts iCalendar times to instants. Dates and floating times are wall
// times in ICU's default time zone. One per read: it keeps an ICU calendar
// as scratch and is not thread-safe.
class TimeReader {
 public:
  TimeReader();

  // The instant t names; nothing for a null or invalid time, or one that
  // no Date holds (beyond 2262).
  std::optional<Date> instant(const icaltimetype& t);

  // The instant of a wall time in the default zone.
  std::optional<Date> wallTime(int year, int month, int day, int hour, int minute, int second);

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
