// Internal to IcsEventStore: calendar records from libical components, and
// the occurrences of an event series in a window.
#pragma once

#include "Calendars/EventStore.hpp"
#include "Calendars/IcsTime.hpp"

#include <libical/ical.h>

#include <cstdint>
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

// What expanding the series of one window (one EventStore::events call)
// may cost, and what it left out, for the lines that tell it. Rules run
// from their series' first start, so a series that began long ago runs
// through its past repetitions to reach the window.
struct Expansion {
  // Repetitions the rules of one series run through (repeated RRULE lines
  // count once), and occurrences the window keeps of it.
  static constexpr std::int64_t maxRepetitionsPerSeries = 100'000;
  static constexpr std::size_t maxOccurrencesPerSeries = 10'000;
  // Repetitions the rules of all series of the window run through, and
  // occurrences the window keeps.
  static constexpr std::int64_t maxRepetitionsPerWindow = 1'000'000;
  static constexpr std::size_t maxOccurrencesPerWindow = 100'000;

  std::int64_t repetitionsLeft = maxRepetitionsPerWindow;
  // Series that a cap cut short, and the UID of the first.
  std::int64_t seriesCut = 0;
  std::string firstSeriesCut;
  // Occurrences in the window that no Date holds, left out, and the UID
  // of the first one's series.
  std::int64_t outOfRange = 0;
  std::string firstOutOfRange;
  // The window had more occurrences than it keeps.
  bool full = false;
};

// Appends to out the occurrences of series that overlap [start, end)
// (EventStore::events), in the order of their starts as generated: first
// the master's, then the overrides'. The occurrences of the master share
// one EventDetails, as do those of each override. Within the caps of
// `expansion`, whose out.size() counts what the window keeps so far;
// stops, marking it full, at maxOccurrencesPerWindow.
void appendOccurrences(const Series& series, const Collection& collection, Date start, Date end, TimeReader& times,
                       Expansion& expansion, std::vector<CalendarEvent>& out);

// The reminder a VTODO describes; nothing for a cancelled one.
std::optional<Reminder> reminderOf(const Component& todo, const std::string& uid, const Collection& collection,
                                   TimeReader& times);

// The UID of a component; empty when it has none.
std::string uidOf(icalcomponent* component);

// A colour written "#RGB", "#RRGGBB" or "#RRGGBBAA" (white space around it
// ignored); nothing for anything else.
std::optional<Color> parseColor(std::string_view text);

}  // namespace sorvenix::calendar::ics
