// Internal to IcsEventStore: calendar records from libical components, and
// the occurrences of an event series in a window.
#pragma once

#include "Calendars/EventStore.hpp"
#include "Calendars/IcsTime.hpp"

#include <libical/ical.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvenix::calendar::ics {

// A component and the VCALENDAR it came from (for its VTIMEZONEs).
struct Component {
  icalcomponent* component = nullptr;
  icalcomponent* calendar = nullptr;
};

// The calendar a component belongs to.
struct Collection {
  std::string key;  // the first part of eventIdentifier
  CalendarInfo info;
};

// All VEVENTs of one UID in one calendar: the series' master (absent when
// a file holds only detached occurrences) and its RECURRENCE-ID overrides.
struct Series {
  std::string uid;
  std::optional<Component> master;
  std::vector<Component> overrides;
};

// Most occurrences expanded from one rule of one series, whatever the window.
inline constexpr int maxOccurrencesPerRule = 100'000;

// Appends to out the occurrences of series that overlap [start, end)
// (EventStore::events), in the order of their starts as generated: first
// the master's, then the overrides'.
void appendOccurrences(const Series& series, const Collection& collection, Date start, Date end, TimeReader& times,
                       std::vector<CalendarEvent>& out);

// The reminder a VTODO describes; nothing for a cancelled one.
std::optional<Reminder> reminderOf(const Component& todo, const std::string& uid, const Collection& collection,
                                   TimeReader& times);

// The UID of a component; empty when it has none.
std::string uidOf(icalcomponent* component);

// A colour written "#RGB", "#RRGGBB" or "#RRGGBBAA" (white space around it
// ignored); nothing for anything else.
std::optional<Color> parseColor(std::string_view text);

}  // namespace sorvenix::calendar::ics
