// EventStore: the user's calendars as the calendar plug-in reads them:
// access, event occurrences in a window, reminders, and a signal when
// something changed. It has exactly the calls the plug-in makes;
// IcsEventStore.hpp reads iCalendar collections on disk, and tests script
// their own store.
//
// Records are plain values copied out of the store: nothing refers back to
// it, so a sync may keep them after the store moved on.
//
// Threads: a store may be called from several threads at once; each
// implementation guards its own state. Change callbacks run on a thread of
// the store's choosing and must not block.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvenix::calendar {

enum class Entity { event, reminder };

// The raw values are the ones the plug-in's log and status tables know.
enum class AuthorizationStatus : int {
  notDetermined = 0,
  restricted = 1,
  denied = 2,
  fullAccess = 3,
  writeOnly = 4,
};

// A colour in sRGB, each component 0...1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;

  bool operator==(const Color&) const = default;
};

// A calendar or a reminder list.
struct CalendarInfo {
  std::string title;
  std::optional<Color> color;

  bool operator==(const CalendarInfo&) const = default;
};

struct Participant {
  std::optional<std::string> name;
  std::optional<std::string> url;  // "mailto:..." as written

  bool operator==(const Participant&) const = default;
};

struct RecurrenceRule {
  enum Frequency : int { daily = 0, weekly = 1, monthly = 2, yearly = 3, other = 4 };
  Frequency frequency = other;
  int interval = 1;

  bool operator==(const RecurrenceRule&) const = default;
};

// What the occurrences of an event have in common. Occurrences of one
// series share eventIdentifier and calendarItemIdentifier.
struct EventDetails {
  std::optional<std::string> eventIdentifier;
  std::string calendarItemIdentifier;
  std::optional<std::string> title;
  std::optional<std::string> location;
  std::optional<std::string> notes;
  std::optional<std::string> url;
  std::optional<Date> lastModified;
  std::vector<RecurrenceRule> recurrenceRules;
  std::vector<Participant> attendees;
  std::optional<CalendarInfo> calendar;

  bool operator==(const EventDetails&) const = default;
};

// One occurrence of an event: its times, and its details, which the
// occurrences of a series (or the ones a changed occurrence replaces) hold
// together rather than a copy each, however many there are.
struct CalendarEvent {
  std::shared_ptr<const EventDetails> details;  // never null
  Date start;
  Date end;
  bool allDay = false;
};

// A due date as written: a day, with or without a time of day, in a named
// time zone or in the user's (timeZone absent).
struct DateComponents {
  int year = 0;
  int month = 1;  // 1...12
  int day = 1;
  std::optional<int> hour;
  int minute = 0;
  int second = 0;
  std::optional<std::string> timeZone;

  bool operator==(const DateComponents&) const = default;
};

struct Reminder {
  std::string calendarItemIdentifier;
  std::optional<std::string> title{};
  std::optional<std::string> notes{};
  std::optional<DateComponents> dueDateComponents{};
  bool completed = false;
  std::optional<Date> completionDate{};
  std::optional<Date> lastModified{};
  int priority = 0;  // 0 none, 1 highest ... 9 lowest
  std::optional<CalendarInfo> calendar{};

  bool operator==(const Reminder&) const = default;
};

// What a failed access request throws; what() says why.
class AccessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EventStore {
 public:
  virtual ~EventStore() = default;

  virtual AuthorizationStatus authorizationStatus(Entity entity) = 0;

  // Where the store reads calendars and reminders: the folders and files,
  // as paths. What the plug-in names to the user when nothing can be read.
  virtual std::vector<std::string> sources() const = 0;

  // Asks for full access to entity. Returns whether it is granted.
  // Errors: AccessError when the request itself failed.
  virtual bool requestFullAccess(Entity entity) = 0;

  // Forgets what the store has cached, so it sees new grants and data.
  virtual void reset() = 0;

  // The occurrences that overlap [start, end): they start before end and
  // end after start (an occurrence without duration: starts in the
  // window). Empty without access.
  virtual std::vector<CalendarEvent> events(Date start, Date end) = 0;

  // Every reminder not completed, due or not. Empty without access.
  virtual std::vector<Reminder> incompleteReminders() = 0;

  // The reminders completed at or after since. Empty without access.
  virtual std::vector<Reminder> completedReminders(Date since) = 0;

  // Registers a callback for changes of the store's data; it stays for
  // the store's life.
  virtual void onChange(std::function<void()> callback) = 0;
};

}  // namespace sorvenix::calendar
