// Crafted inputs for the built-in plug-ins' readers, each small, each run
// through the plug-in's own program as the host runs it: every reader ends
// within its bound (the text whole, or what a cap or a refusal left out,
// told on a line) and the program answers afterwards and exits cleanly.
#include "CalendarPlugin/IcsFixture.hpp"
#include "NotesPlugin/NotesHome.hpp"
#include "Support/PluginLines.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace sorvenix {
namespace {

namespace json = boost::json;
using calendar::testing::CalendarFolder;
using calendar::testing::calendarOf;
using testing::errorOf;
using testing::PluginLines;
using testing::resultOf;

// A crafted input costs a read as long as the caps allow: far below a
// minute, but more than a plain read under a sanitizer on a busy machine.
constexpr std::chrono::minutes readDeadline{3};

const std::string notesProgram = std::string(SORVENIX_PROGRAMS) + "/sorvenix-notes";
const std::string calendarProgram = std::string(SORVENIX_PROGRAMS) + "/sorvenix-calendar";

std::string text(const json::value& value) { return std::string(value.as_string()); }

// What a program gave for a crafted input: its answer, the lines it told
// (standard error and log notifications) and its exit status.
struct Outcome {
  std::string answer;
  std::string told;
  int status = -1;
};

// The text of the one note whose stored body is `body`.
Outcome noteText(const std::string& body) {
  notes::testing::NotesHome home;
  home.database().addNote({.identifier = "N", .title = "Note", .modified = 0, .body = body});
  PluginLines plugin(notesProgram, home.environment());
  plugin.deadline = readDeadline;
  plugin.initialize();
  Outcome outcome;
  outcome.told = text(plugin.notification("log").at("message")) + "\n";
  const json::value reply = plugin.call(2, "items.text", R"({"id":"N"})");
  outcome.answer = errorOf(reply).first == 0 ? text(resultOf(reply).at("text")) : errorOf(reply).second;
  outcome.status = plugin.finish();
  outcome.told += plugin.errorOutput();
  return outcome;
}

// What the first sync logs of a calendar holding `components`, up to its
// count, then the text of the item e:home/<uid>.
Outcome calendarRead(const std::string& components, const std::string& uid) {
  CalendarFolder calendars;
  CalendarFolder data;
  calendars.item("home", "crafted.ics", calendarOf(components));
  PluginLines plugin(calendarProgram, {"SORVENIX_CALENDARS=" + calendars.root.string(),
                                       "XDG_DATA_HOME=" + data.root.string(), "TZ=UTC", "LANG=en_US.UTF-8"});
  plugin.deadline = readDeadline;
  plugin.initialize();
  Outcome outcome;
  for (json::value log = plugin.notification("log"); log.is_object(); log = plugin.notification("log")) {
    const std::string message = text(log.at("message"));
    outcome.told += message + "\n";
    if (message.starts_with("read ")) {
      outcome.answer = message;
      break;
    }
  }
  const json::value item = plugin.call(2, "items.text", R"({"id":"e:home/)" + uid + R"("})");
  if (errorOf(item).first == 0) outcome.answer += "\n" + text(resultOf(item).at("text"));
  outcome.status = plugin.finish();
  outcome.told += plugin.errorOutput();
  return outcome;
}

// A UTC time `offset` from now, as iCalendar writes it.
std::string utcIn(std::chrono::seconds offset) {
  const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
  std::tm parts{};
  ::gmtime_r(&at, &parts);
  char out[20];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &parts);
  return out;
}

std::string event(const std::string& uid, const std::string& more, std::chrono::seconds from = std::chrono::hours(1)) {
  return "BEGIN:VEVENT\nUID:" + uid + "\nDTSTART:" + utcIn(from) + "\nDURATION:PT30M\nSUMMARY:" + uid + "\n" + more +
         "END:VEVENT\n";
}

std::string repeated(int times, const std::function<std::string(int)>& piece) {
  std::string out;
  for (int n = 0; n < times; ++n) out += piece(n);
  return out;
}

TEST(HostileInputs, EveryReaderEndsWithinItsBound) {
  const std::string marks = repeated(800'000, [](int) { return "\xEF\xBF\xBC"; });
  const std::string everyMinute = "RRULE:FREQ=MINUTELY\n";
  const std::string windowFull = "calendar: more than 100000 occurrences in a year read: the rest are left out";
  const std::string readFull =
      "more than 100000 occurrences, or 64 MiB of their lines, in one read: the rest are left out";
  const std::string cutShort = "repeating events (like ";
  const struct {
    const char* input;
    std::function<Outcome()> read;
    std::vector<std::string> answer;  // pieces the answer holds
    std::vector<std::string> told;    // pieces the lines told hold
    std::vector<std::string> untold;  // pieces no line holds
  } rows[] = {
      {"a note body of 800,000 U+FFFC marks, a few KB stored",
       [&] { return noteText(notes::testing::body("a" + marks + "b")); },
       {"ab"},
       {"read 1 notes"},
       {}},
      // Ten of them fill the year ahead; the sync reads all there is of ten.
      {"100 events repeating every minute",
       [&] {
         return calendarRead(repeated(100, [&](int n) { return event("m" + std::to_string(n), everyMinute); }), "m0");
       },
       {"read 10 events, 0 reminders", "m0\n"},
       {windowFull, "calendar: 10 repeating events (like m0) were cut short"},
       {readFull}},
      // Run 100 times, the rule would pass the repetitions of its series.
      {"one event with 100 identical RRULE lines of 6,000 seconds",
       [&] {
         return calendarRead(event("r", repeated(100, [](int) { return "RRULE:FREQ=SECONDLY;COUNT=6000\n"; })), "r");
       },
       {"1 events, 0 reminders"},
       {},
       {cutShort}},
      {"100 ATTENDEE lines on an event repeating every minute",
       [&] {
         return calendarRead(event("a", everyMinute + repeated(100,
                                                               [](int n) {
                                                                 const std::string name = "Person " + std::to_string(n);
                                                                 return "ATTENDEE;CN=" + name + ":mailto:p" +
                                                                        std::to_string(n) + "@example.org\n";
                                                               })),
                             "a");
       },
       {"1 events, 0 reminders", "With Person 0, Person 1, ", ", Person 99"},
       {"calendar: 1 repeating events (like a) were cut short"},
       {}},
      {"a SUMMARY of 1 MiB on one line",
       [] {
         return calendarRead("BEGIN:VEVENT\nUID:s\nDTSTART:" + utcIn(std::chrono::hours(1)) +
                                 "\nSUMMARY:" + std::string(1 << 20, 'a') + "\nLOCATION:Kept\nEND:VEVENT\n",
                             "s");
       },
       {"1 events, 0 reminders", "Kept"},
       {"crafted.ics: 1 content lines longer than 65536 bytes left out (the longest: 1048584 bytes)"},
       {}},
      {"occurrences that end after 2262, by a duration of 300 years and by an end date",
       [] {
         return calendarRead("BEGIN:VEVENT\nUID:centuries\nDTSTART:" + utcIn(std::chrono::hours(-24)) +
                                 "\nDURATION:P15650W\nRRULE:FREQ=DAILY;COUNT=6\nEND:VEVENT\n"
                                 "BEGIN:VEVENT\nUID:until-2300\nDTSTART;VALUE=DATE:" +
                                 utcIn(std::chrono::hours(-72)).substr(0, 8) +
                                 "\nDTEND;VALUE=DATE:23000101\nRRULE:FREQ=DAILY;COUNT=6\nEND:VEVENT\n"
                                 "BEGIN:VEVENT\nUID:since-1600\nDTSTART:16000101T120000Z\nDURATION:PT1H\n"
                                 "RRULE:FREQ=YEARLY\nSUMMARY:Since 1600\nEND:VEVENT\n",
                             "since-1600");
       },
       {"1 events, 0 reminders", "Since 1600"},
       {"calendar: 12 occurrences (like one of centuries) start or end outside the years 1678 to 2261: left out"},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    const Outcome outcome = row.read();
    for (const std::string& piece : row.answer) EXPECT_NE(outcome.answer.find(piece), std::string::npos) << piece;
    for (const std::string& piece : row.told) EXPECT_NE(outcome.told.find(piece), std::string::npos) << outcome.told;
    for (const std::string& piece : row.untold) EXPECT_EQ(outcome.told.find(piece), std::string::npos) << outcome.told;
    EXPECT_EQ(outcome.status, 0);
  }
}

}  // namespace
}  // namespace sorvenix
