// IcsEventStore: the user's calendars read from iCalendar files on disk.
//
// Where: vdir collections, the layout vdirsyncer, khal and todoman keep: a
// root folder holding one folder per calendar, one .ics file per item in
// it, and optional files "displayname" (the calendar's title) and "color"
// ("#RRGGBB", "#RRGGBBAA" or "#RGB"). .ics files directly in a root form a
// calendar named after the root. Single files (Evolution's local
// calendar.ics and tasks.ics) are calendars of their own, titled
// "Personal". The default sources (IcsSources::fromEnvironment) are
// $XDG_DATA_HOME/calendars, the folders of SORVENIX_CALENDARS
// (colon-separated) and Evolution's two local files.
//
// What: VEVENT components are events, VTODO components reminders.
// Occurrences come from DTSTART, RRULE, RDATE and EXDATE, with RECURRENCE-ID
// components replacing (or, cancelled, removing) single occurrences. Times
// with a TZID use the file's VTIMEZONE (else the system's zone of that
// name); floating times and all-day dates are read in the process's
// default time zone (ICU's). An event's eventIdentifier is its calendar's
// folder name, "/" and its UID; calendarItemIdentifier is the UID.
//
// Access: there is no permission service to ask. A source that can be read
// grants full access; one that exists but refuses reading (EACCES) is
// denied; none at all is "not determined". requestFullAccess changes
// nothing and reports the status.
//
// Outside input: every file is read within a size limit, and content lines
// longer than ics::maxContentLineBytes are left out before it is parsed
// (IcsLines.hpp); a file that does not parse, and a component without a
// start, are skipped. What one window may expand is capped
// (ics::Expansion: repetitions and occurrences, per series and per window).
// Occurrences are worked out in milliseconds of 64 bits, so times
// past 2262 or lengths of centuries compute as written; one in the window
// that no Date holds is left out. Each of these is told in a line to
// `report`, once per read of the file (long lines) or per window.
//
// Changes: onChange arms inotify streams (Platform/FileEvents) on the
// sources that exist; a created, removed or renamed file below them calls
// the callbacks on the stream's thread. Writers that replace files by
// renaming (vdirsyncer, Evolution) are seen; files edited in place are read
// again at the next read, which compares each file's identity.
//
// Threads: one lock serialises reads (libical's time zone tables are
// process-wide and not thread-safe); callbacks are kept under a second one.
#pragma once

#include "Calendars/EventStore.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sorvenix::calendar {

struct IcsSources {
  std::vector<std::string> roots;  // folders of vdir collections
  std::vector<std::string> files;  // single .ics files

  static IcsSources fromEnvironment();
};

class IcsEventStore final : public EventStore {
 public:
  // `report` gets the lines that tell what was left out; it is called with
  // the store's lock held and must not call the store.
  explicit IcsEventStore(IcsSources sources,
                         std::function<void(const std::string&)> report = &IcsEventStore::toStandardError);
  ~IcsEventStore() override;
  IcsEventStore(const IcsEventStore&) = delete;
  IcsEventStore& operator=(const IcsEventStore&) = delete;

  AuthorizationStatus authorizationStatus(Entity entity) override;
  std::vector<std::string> sources() const override;  // the roots, then the files
  bool requestFullAccess(Entity entity) override;
  void reset() override;
  std::vector<CalendarEvent> events(Date start, Date end) override;
  std::vector<Reminder> incompleteReminders() override;
  std::vector<Reminder> completedReminders(Date since) override;
  void onChange(std::function<void()> callback) override;

  // Writes a line to standard error, which the plug-in host keeps in its
  // log.
  static void toStandardError(const std::string& line);

 private:
  struct State;
  struct Watch;
  const IcsSources sources_;
  std::unique_ptr<State> state_;  // guarded by lock_
  std::mutex lock_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace sorvenix::calendar
