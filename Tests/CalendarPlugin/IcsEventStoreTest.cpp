// The iCalendar store over real files: a vdir tree written here (series
// with EXDATE and RECURRENCE-ID, all-day events, to-dos), an export of a
// real calendar program as Debian packages it, access, and change signals.
#include "Calendars/IcsEventStore.hpp"

#include "CalendarSearch/CalendarTestSupport.hpp"
#include "Calendars/IcsItems.hpp"
#include "Calendars/IcsLines.hpp"
#include "IcsFixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>

namespace sorvenix::calendar {
namespace {

using ics::Expansion;
using ics::maxContentLineBytes;
using testing::CalendarFolder;
using testing::calendarOf;
using testing::instant;
using testing::utc;

std::vector<CalendarEvent> sortedByStart(std::vector<CalendarEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
  return events;
}

std::vector<std::string> startsOf(const std::vector<CalendarEvent>& events) {
  std::vector<std::string> starts;
  for (const CalendarEvent& event : sortedByStart(events)) starts.push_back(utc(event.start));
  return starts;
}

// Mondays at 10:00 in Berlin from 4 March 2024, six times: the 11th is
// excluded, the 18th moved to Tuesday 15:00 and renamed, the 25th
// cancelled. No VTIMEZONE: the zone comes from the system's database.
const char* standup =
    "BEGIN:VEVENT\n"
    "UID:standup@example.org\n"
    "DTSTART;TZID=Europe/Berlin:20240304T100000\n"
    "DTEND;TZID=Europe/Berlin:20240304T103000\n"
    "RRULE:FREQ=WEEKLY;COUNT=6\n"
    "EXDATE;TZID=Europe/Berlin:20240311T100000\n"
    "SUMMARY:Standup\n"
    "LOCATION:Room 4\\nSecond floor\n"
    "ATTENDEE;CN=Ana Lima:mailto:ana@example.org\n"
    "ATTENDEE:mailto:bo@example.org\n"
    "LAST-MODIFIED:20240301T080000Z\n"
    "END:VEVENT\n"
    "BEGIN:VEVENT\n"
    "UID:standup@example.org\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20240318T100000\n"
    "DTSTART;TZID=Europe/Berlin:20240319T150000\n"
    "DTEND;TZID=Europe/Berlin:20240319T153000\n"
    "SUMMARY:Standup (moved)\n"
    "END:VEVENT\n"
    "BEGIN:VEVENT\n"
    "UID:standup@example.org\n"
    "RECURRENCE-ID;TZID=Europe/Berlin:20240325T100000\n"
    "DTSTART;TZID=Europe/Berlin:20240325T100000\n"
    "STATUS:CANCELLED\n"
    "SUMMARY:Standup\n"
    "END:VEVENT\n";

const char* holiday =
    "BEGIN:VEVENT\n"
    "UID:holiday\n"
    "DTSTART;VALUE=DATE:20240320\n"
    "DTEND;VALUE=DATE:20240323\n"
    "SUMMARY:Holiday\n"
    "END:VEVENT\n";

const char* todos =
    "BEGIN:VTODO\n"
    "UID:todo-day\n"
    "SUMMARY:Pay rent\n"
    "DUE;VALUE=DATE:20240322\n"
    "PRIORITY:1\n"
    "END:VTODO\n"
    "BEGIN:VTODO\n"
    "UID:todo-time\n"
    "SUMMARY:Call Bo\n"
    "DUE;TZID=Europe/Berlin:20240322T090000\n"
    "END:VTODO\n"
    "BEGIN:VTODO\n"
    "UID:todo-done\n"
    "SUMMARY:File taxes\n"
    "STATUS:COMPLETED\n"
    "COMPLETED:20240301T090000Z\n"
    "END:VTODO\n"
    "BEGIN:VTODO\n"
    "UID:todo-dropped\n"
    "SUMMARY:Never mind\n"
    "STATUS:CANCELLED\n"
    "END:VTODO\n";

class IcsStore : public ::testing::Test {
 protected:
  IcsStore() {
    folder.item("work", "standup.ics", calendarOf(standup));
    folder.item("work", "holiday.ics", calendarOf(holiday));
    folder.item("tasks", "todos.ics", calendarOf(todos));
    folder.write(folder.root / "work" / "displayname", "Work\n");
    folder.write(folder.root / "work" / "color", "#FF8000\n");
  }
  IcsEventStore store() { return IcsEventStore(IcsSources{{folder.root.string()}, {}}); }

  CalendarFolder folder;
};

TEST_F(IcsStore, SeriesWithExceptionsAndOverrides) {
  IcsEventStore ics = store();
  const auto events = sortedByStart(ics.events(instant("2024-03-01T00:00+01:00"), instant("2024-05-01T00:00+02:00")));
  std::vector<CalendarEvent> series;
  std::copy_if(events.begin(), events.end(), std::back_inserter(series),
               [](const CalendarEvent& e) { return e.details->calendarItemIdentifier == "standup@example.org"; });
  // 10:00 in Berlin is 09:00Z in winter and 08:00Z from 31 March on.
  EXPECT_EQ(startsOf(series), (std::vector<std::string>{"2024-03-04T09:00Z", "2024-03-19T14:00Z", "2024-04-01T08:00Z",
                                                        "2024-04-08T08:00Z"}));
  ASSERT_EQ(series.size(), 4u);
  const CalendarEvent& first = series[0];
  EXPECT_EQ(first.details->eventIdentifier, "work/standup@example.org");
  EXPECT_EQ(first.details->title, "Standup");
  EXPECT_EQ(first.details->location, "Room 4\nSecond floor");
  EXPECT_EQ(first.end - first.start, std::chrono::minutes(30));
  EXPECT_FALSE(first.allDay);
  EXPECT_EQ(first.details->lastModified, instant("2024-03-01T08:00+00:00"));
  EXPECT_EQ(first.details->recurrenceRules, (std::vector<RecurrenceRule>{{RecurrenceRule::weekly, 1}}));
  ASSERT_EQ(first.details->attendees.size(), 2u);
  EXPECT_EQ(first.details->attendees[0], (Participant{"Ana Lima", "mailto:ana@example.org"}));
  EXPECT_EQ(first.details->attendees[1], (Participant{std::nullopt, "mailto:bo@example.org"}));
  ASSERT_TRUE(first.details->calendar.has_value());
  EXPECT_EQ(first.details->calendar->title, "Work");
  EXPECT_EQ(first.details->calendar->color, (Color{1.0, 128 / 255.0, 0.0}));
  const CalendarEvent& moved = series[1];
  EXPECT_EQ(moved.details->title, "Standup (moved)");
  EXPECT_EQ(moved.details->eventIdentifier, first.details->eventIdentifier);
  EXPECT_EQ(moved.details->recurrenceRules, first.details->recurrenceRules);
  // The occurrences of the series hold its details together.
  EXPECT_EQ(series[2].details, first.details);
  EXPECT_EQ(series[3].details, first.details);
}

TEST_F(IcsStore, WindowsTakeWhatOverlapsThem) {
  IcsEventStore ics = store();
  struct Case {
    const char* start;
    const char* end;
    std::vector<std::string> starts;
  };
  const Case cases[] = {
      // The moved occurrence only: the 18th moved away, the 25th cancelled;
      // the holiday (20th to 22nd) overlaps.
      {"2024-03-18T00:00+01:00", "2024-03-26T00:00+01:00", {"2024-03-19T14:00Z", "2024-03-19T23:00Z"}},
      // The holiday's last day overlaps a window starting at noon on it...
      {"2024-03-22T12:00+01:00", "2024-03-22T13:00+01:00", {"2024-03-19T23:00Z"}},
      // ...not one starting when it ends.
      {"2024-03-23T00:00+01:00", "2024-03-24T00:00+01:00", {}},
      // An occurrence that ends exactly at the window's start is out; one
      // that starts at the window's end too.
      {"2024-03-04T10:30+01:00", "2024-04-01T10:00+02:00", {"2024-03-19T14:00Z", "2024-03-19T23:00Z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startsOf(ics.events(instant(c.start), instant(c.end))), c.starts) << c.start;
  }
}

TEST_F(IcsStore, AllDayEventsRunFromLocalMidnight) {
  IcsEventStore ics = store();
  const auto events = ics.events(instant("2024-03-20T00:00+01:00"), instant("2024-03-21T00:00+01:00"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].allDay);
  EXPECT_EQ(events[0].start, instant("2024-03-20T00:00+01:00"));
  EXPECT_EQ(events[0].end, instant("2024-03-23T00:00+01:00"));
  EXPECT_EQ(events[0].details->calendar->title, "Work");
}

TEST_F(IcsStore, ToDosAreReminders) {
  IcsEventStore ics = store();
  const auto incomplete = ics.incompleteReminders();
  ASSERT_EQ(incomplete.size(), 2u);
  const Reminder& day = incomplete[0].calendarItemIdentifier == "todo-day" ? incomplete[0] : incomplete[1];
  const Reminder& timed = incomplete[0].calendarItemIdentifier == "todo-day" ? incomplete[1] : incomplete[0];
  EXPECT_EQ(day.title, "Pay rent");
  EXPECT_EQ(day.priority, 1);
  EXPECT_EQ(day.dueDateComponents, (DateComponents{2024, 3, 22, std::nullopt, 0, 0, std::nullopt}));
  EXPECT_EQ(day.calendar->title, "tasks");
  EXPECT_EQ(timed.dueDateComponents, (DateComponents{2024, 3, 22, 9, 0, 0, "Europe/Berlin"}));

  const auto done = ics.completedReminders(instant("2024-02-01T00:00+00:00"));
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].calendarItemIdentifier, "todo-done");
  EXPECT_TRUE(done[0].completed);
  EXPECT_EQ(done[0].completionDate, instant("2024-03-01T09:00+00:00"));
  EXPECT_TRUE(ics.completedReminders(instant("2024-03-02T00:00+00:00")).empty());
}

TEST_F(IcsStore, FilesChangedInPlaceAreReadAgain) {
  IcsEventStore ics = store();
  const Date from = instant("2024-03-20T00:00+01:00");
  const Date to = instant("2024-03-21T00:00+01:00");
  ASSERT_EQ(ics.events(from, to).at(0).details->title, "Holiday");
  std::string changed = calendarOf(holiday);
  changed.replace(changed.find("Holiday"), 7, "Holidays in Lisbon");
  folder.item("work", "holiday.ics", changed);
  EXPECT_EQ(ics.events(from, to).at(0).details->title, "Holidays in Lisbon");
}

TEST_F(IcsStore, DamagedFilesAreSkipped) {
  folder.write(folder.root / "work" / "broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:half");
  folder.write(folder.root / "work" / "binary.ics", std::string("BEGIN:VCALENDAR\0\1\2", 18));
  IcsEventStore ics = store();
  EXPECT_EQ(ics.events(instant("2024-03-20T00:00+01:00"), instant("2024-03-21T00:00+01:00")).size(), 1u);
}

TEST(IcsAccess, FromWhatCanBeRead) {
  CalendarFolder folder;
  EXPECT_EQ(IcsEventStore(IcsSources{{(folder.root / "absent").string()}, {}}).authorizationStatus(Entity::event),
            AuthorizationStatus::notDetermined);
  IcsEventStore present(IcsSources{{folder.root.string()}, {}});
  EXPECT_EQ(present.authorizationStatus(Entity::reminder), AuthorizationStatus::fullAccess);
  EXPECT_TRUE(present.requestFullAccess(Entity::event));
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ::chmod(folder.root.c_str(), 0);
  EXPECT_EQ(present.authorizationStatus(Entity::event), AuthorizationStatus::denied);
  EXPECT_TRUE(present.events(instant("2024-01-01T00:00+00:00"), instant("2025-01-01T00:00+00:00")).empty());
}

TEST(IcsChanges, ARenamedFileIsSignalled) {
  CalendarFolder folder;
  folder.item("home", "a.ics", calendarOf(holiday));
  IcsEventStore ics(IcsSources{{folder.root.string()}, {}});
  std::mutex lock;
  std::condition_variable changed;
  int calls = 0;
  ics.onChange([&] {
    std::lock_guard guard(lock);
    ++calls;
    changed.notify_all();
  });
  // Written aside and renamed into place, as vdirsyncer writes.
  const std::string aside = folder.write(folder.root / "b.tmp", calendarOf(standup));
  std::filesystem::rename(aside, folder.root / "home" / "b.ics");
  std::unique_lock guard(lock);
  EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return calls > 0; }));
}

// An export of Google Calendar that Debian ships with python3-icalendar:
// Fridays and Saturdays at noon in New York from 7 September 2013 until 25
// October, with its own VTIMEZONE and two EXDATEs (11 and 12 October).
// A store over one calendar file, keeping the lines it tells.
struct ToldStore {
  explicit ToldStore(const std::string& components)
      : path(folder.item("c", "crafted.ics", calendarOf(components))),
        ics(IcsSources{{folder.root.string()}, {}}, [this](const std::string& line) { told.push_back(line); }) {}

  CalendarFolder folder;
  std::string path;
  std::vector<std::string> told;
  IcsEventStore ics;
};

// Occurrences are worked out beyond what a Date holds: a yearly event since
// 1600 reaches the window, a length of a century ends when written, and an
// occurrence in the window that ends after 2262 is left out with a line.
TEST(IcsTimes, CenturiesComputeAsWrittenAndWhatNoDateHoldsIsTold) {
  ToldStore store(
      "BEGIN:VEVENT\nUID:since-1600\nDTSTART:16000101T120000Z\nDURATION:PT1H\nRRULE:FREQ=YEARLY\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:century\nDTSTART:20240301T100000Z\nDURATION:P5000W\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:ends-2300\nDTSTART:20240302T100000Z\nDTEND:23000101T000000Z\nEND:VEVENT\n"
      "BEGIN:VEVENT\nUID:centuries\nDTSTART:20240301T100000Z\nDURATION:P15650W\nRRULE:FREQ=DAILY;COUNT=6\n"
      "END:VEVENT\n"
      "BEGIN:VEVENT\nUID:until-2300\nDTSTART;VALUE=DATE:20240301\nDTEND;VALUE=DATE:23000101\nEND:VEVENT\n");
  const auto events =
      sortedByStart(store.ics.events(instant("2024-01-01T00:00+00:00"), instant("2024-04-01T00:00+00:00")));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].details->calendarItemIdentifier, "since-1600");
  EXPECT_EQ(utc(events[0].start), "2024-01-01T12:00Z");
  EXPECT_EQ(events[1].details->calendarItemIdentifier, "century");
  EXPECT_EQ(events[1].end - events[1].start, std::chrono::weeks(5000));
  EXPECT_EQ(store.told, (std::vector<std::string>{"calendar: 8 occurrences (like one of centuries) start or end "
                                                  "outside the years 1678 to 2261: left out"}));
}

// What one window may expand: repeated RRULE lines run once; a series
// stops at its repetitions (counted from its first start) and at the
// occurrences it keeps, a window at the occurrences it keeps; each cut is
// told.
TEST(IcsBounds, RepeatedRulesRunOnceAndCapsAreTold) {
  const auto seriesCut = [](int events, const std::string& like) {
    return "calendar: " + std::to_string(events) + " repeating events (like " + like +
           ") were cut short at 10000 occurrences or 100000 repetitions each, or 1000000 repetitions in all, in a "
           "year read: their later occurrences are left out";
  };
  const std::string windowFull = "calendar: more than 100000 occurrences in a year read: the rest are left out";
  const auto minutely = [](const std::string& uid) {
    return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTART:20240301T000000Z\nRRULE:FREQ=MINUTELY\nEND:VEVENT\n";
  };
  std::string rules, eleven;
  for (int n = 0; n < 100; ++n) rules += "RRULE:FREQ=SECONDLY;COUNT=6000\n";
  for (int n = 0; n < 11; ++n) eleven += minutely("m" + std::to_string(10 + n));
  const struct {
    std::string components;
    std::size_t occurrences;
    std::vector<std::string> told;
  } cases[] = {
      // Run 100 times, the rule would pass the repetitions of the series.
      {"BEGIN:VEVENT\nUID:r\nDTSTART:20240301T100000Z\n" + rules + "END:VEVENT\n", 6000, {}},
      // 95,000 seconds before the window, then what is left of them.
      {"BEGIN:VEVENT\nUID:s\nDTSTART:20240228T213640Z\nRRULE:FREQ=SECONDLY\nEND:VEVENT\n",
       Expansion::maxRepetitionsPerSeries - 95000,
       {seriesCut(1, "s")}},
      {minutely("k"), Expansion::maxOccurrencesPerSeries, {seriesCut(1, "k")}},
      {eleven, Expansion::maxOccurrencesPerWindow, {seriesCut(10, "m10"), windowFull}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components.substr(0, 40));
    ToldStore store(c.components);
    EXPECT_EQ(store.ics.events(instant("2024-03-01T00:00+00:00"), instant("2025-03-01T00:00+00:00")).size(),
              c.occurrences);
    EXPECT_EQ(store.told, c.told);
  }
}

// A content line longer than the limit goes whole, with the lines that
// continue it; one at the limit stays, and so does the rest of the item.
TEST(IcsBounds, LongContentLinesAreLeftOutWhole) {
  std::string folded = "DESCRIPTION:";
  for (int n = 0; n < 1000; ++n) folded += std::string(70, 'd') + "\n ";
  ToldStore store("BEGIN:VEVENT\nUID:long\nDTSTART:20240301T100000Z\nSUMMARY:" +
                  std::string(maxContentLineBytes - 8, 't') + "\n" + folded + "end\nLOCATION:Room 4\nEND:VEVENT\n");
  const auto events = store.ics.events(instant("2024-03-01T00:00+00:00"), instant("2024-04-01T00:00+00:00"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].details->title->size(), maxContentLineBytes - 8);
  EXPECT_FALSE(events[0].details->notes);
  EXPECT_EQ(events[0].details->location, "Room 4");
  EXPECT_EQ(store.told, (std::vector<std::string>{"calendar: " + store.path +
                                                  ": 1 content lines longer than 65536 bytes left out (the longest: "
                                                  "70015 bytes)"}));
}

TEST(IcsExport, GoogleCalendarExport) {
  const std::string file = "/usr/lib/python3/dist-packages/icalendar/tests/issue_112_missing_tzinfo_on_exdate.ics";
  ASSERT_TRUE(std::filesystem::exists(file)) << "scripts/install-deps installs python3-icalendar";
  IcsEventStore ics(IcsSources{{}, {file}});
  const auto events = ics.events(instant("2013-09-01T00:00+00:00"), instant("2013-11-01T00:00+00:00"));
  EXPECT_EQ(startsOf(events), (std::vector<std::string>{"2013-09-07T16:00Z", "2013-09-13T16:00Z", "2013-09-14T16:00Z",
                                                        "2013-09-20T16:00Z", "2013-09-21T16:00Z", "2013-09-27T16:00Z",
                                                        "2013-09-28T16:00Z", "2013-10-04T16:00Z", "2013-10-05T16:00Z",
                                                        "2013-10-18T16:00Z", "2013-10-19T16:00Z"}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].details->title, "Market East Live!");
  EXPECT_EQ(events[0].details->location, "12th and Market Streets (weather permitting)");
  EXPECT_EQ(events[0].end - events[0].start, std::chrono::hours(5));
  EXPECT_EQ(events[0].details->calendar->title, "Personal");
  EXPECT_EQ(events[0].details->eventIdentifier,
            "issue_112_missing_tzinfo_on_exdate/ak30b02u7858q1oo6ji9dm4mgg@google.com");
}

}  // namespace
}  // namespace sorvenix::calendar
