// The calendar plug-in object served by the kit's session over a pipe, with
// a scripted store and timers the test moves: start-up, syncs and their
// debounce, queries, commands, items, texts and previews.
#include "CalendarPlugin/CalendarPlugin.hpp"

#include "CalendarSearch/CalendarTestSupport.hpp"
#include "FakeEventStore.hpp"
#include "ManualTimers.hpp"
#include "plugin-kit/ScriptedHost.hpp"

#include <gtest/gtest.h>

#include <future>

namespace sorvenix::calendar {
namespace {

using kit::testing::errorOf;
using kit::testing::resultOf;
using testing::instant;

// Wednesday 13 March 2024, 10:00 in Berlin.
const Date now = instant("2024-03-13T10:00+01:00");

CalendarEvent occurrence(const std::string& key, const std::string& title, Date start, std::chrono::minutes length,
                         std::vector<RecurrenceRule> rules = {}) {
  EventDetails details;
  details.eventIdentifier = key;
  details.calendarItemIdentifier = key;
  details.title = title;
  details.recurrenceRules = std::move(rules);
  details.calendar = CalendarInfo{"Home", std::nullopt};
  return CalendarEvent{std::make_shared<const EventDetails>(std::move(details)), start, start + length};
}

// count occurrences a week apart from first.
std::vector<CalendarEvent> weekly(const std::string& key, const std::string& title, Date first, int count) {
  std::vector<CalendarEvent> out;
  for (int n = 0; n < count; ++n) {
    out.push_back(
        occurrence(key, title, first + std::chrono::weeks(n), std::chrono::minutes(60), {{RecurrenceRule::weekly, 1}}));
  }
  return out;
}

class Plugin : public ::testing::Test {
 protected:
  // A sync still logging or sending its status would reach the host after
  // it is gone; syncs run one at a time, so one more waits for them all.
  void TearDown() override { plugin->sync(); }

  // Sends "initialize" with these settings (a JSON object) and waits for
  // the first sync to be published.
  void start(const std::string& settings = "{}") {
    const auto reply = host.call(1, "initialize",
                                 R"({"protocol":1,"hostVersion":"test","capabilities":["items","panel"],)"
                                 R"("language":"en","settings":)" +
                                     settings + "}");
    ASSERT_FALSE(resultOf(reply).is_null());
    waitForSync();
  }

  // The next "items.changed"; the status rows sent on the way are kept
  // in status (rows equal to the last ones are not sent again).
  boost::json::object waitForSync() {
    for (;;) {
      const boost::json::value message = host.nextNotification();
      if (!message.is_object()) return {};
      const auto& object = message.as_object();
      if (object.at("method") == "status") keepStatus(object.at("params"));
      if (object.at("method") == "items.changed") {
        items = object.at("params").as_object();
        return items;
      }
    }
  }

  void keepStatus(const boost::json::value& params) {
    status.clear();
    for (const auto& row : params.at("items").as_array()) {
      const auto& r = row.as_object();
      status[std::string(r.at("label").as_string())] = {
          std::string(r.at("value").as_string()), r.contains("tone") ? std::string(r.at("tone").as_string()) : ""};
    }
  }

  std::string command(std::int64_t id, const std::string& name) {
    const auto reply = host.call(id, "command.run", R"({"id":")" + name + R"("})");
    const auto result = resultOf(reply);
    if (!result.is_object() || !result.as_object().contains("message")) return "(no message)";
    return std::string(result.at("message").as_string());
  }

  // The query's results as (path, snippet or ""); the answer must allow
  // the host to keep it for `cached` seconds.
  std::vector<std::pair<std::string, std::string>> query(std::int64_t id, const std::string& text, int limit,
                                                         bool isAuto = false, double cached = 60.0) {
    const auto reply = host.call(
        id, "query",
        R"({"text":")" + text + R"(","limit":)" + std::to_string(limit) + (isAuto ? R"(,"auto":true})" : "}"));
    std::vector<std::pair<std::string, std::string>> out;
    const auto result = resultOf(reply);
    EXPECT_EQ(result.at("cacheSeconds").to_number<double>(), cached);
    for (const auto& item : result.at("items").as_array()) {
      const auto& o = item.as_object();
      out.emplace_back(std::string(o.at("path").as_string()),
                       o.contains("snippet") ? std::string(o.at("snippet").as_string()) : "");
    }
    return out;
  }

  // The messages logged from now on, up to `last`.
  std::vector<std::string> logsUntil(const std::string& last) {
    std::vector<std::string> logs;
    for (;;) {
      const boost::json::value message = host.nextNotification();
      if (!message.is_object()) return logs;
      if (message.at("method") != "log") continue;
      logs.emplace_back(message.at("params").at("message").as_string());
      if (logs.back() == last) return logs;
    }
  }

  std::shared_ptr<testing::FakeEventStore> store = std::make_shared<testing::FakeEventStore>();
  std::shared_ptr<testing::ManualTimers> timers = std::make_shared<testing::ManualTimers>();
  std::shared_ptr<CalendarPlugin> plugin = CalendarPlugin::make(store, CalendarClock{[] { return now; }, timers});
  kit::testing::ScriptedHost host{plugin};
  boost::json::object items;
  std::map<std::string, std::pair<std::string, std::string>> status;  // label -> (value, tone)
};

TEST_F(Plugin, SyncBeforeInitializeReadsNothing) {
  EXPECT_EQ(command(1, "sync"), "0 events, 0 reminders.");
  EXPECT_EQ(store->windowCount(), 0u);
}

// The host keeps answers for as long as they allow: an empty answer given
// before the store was read must not hide the events once they are.
TEST_F(Plugin, AnswersBeforeTheFirstReadAreNotKept) {
  store->allEvents = weekly("k", "Lunch", now + std::chrono::hours(2), 1);
  EXPECT_TRUE(query(1, "lunch", 5, false, 0.0).empty());
  start();
  EXPECT_EQ(query(2, "lunch", 5).size(), 1u);
}

TEST_F(Plugin, UnknownCommand) {
  const auto reply = host.call(1, "command.run", R"({"id":"x"})");
  EXPECT_EQ(errorOf(reply), (std::pair<std::int64_t, std::string>{-32601, "method not found: command x"}));
}

TEST_F(Plugin, DeniedAccessReadsNothingAndSaysWhere) {
  store->eventStatus = store->reminderStatus = AuthorizationStatus::denied;
  store->allEvents = weekly("k", "Lunch", now, 3);
  start();
  EXPECT_TRUE(items.at("upsert").as_array().empty());
  EXPECT_EQ(items.at("all"), true);
  EXPECT_EQ(status.at("Access"),
            (std::pair<std::string, std::string>{"Not readable — let your user read the calendar folders", "warning"}));
  EXPECT_EQ(command(2, "access"),
            "Calendars and reminders can't be read. They are read from /home/ana/.local/share/calendars, "
            "/data/team: make those folders and files readable to you, or name other folders in "
            "SORVENIX_CALENDARS.");
  EXPECT_EQ(store->requests, 0);
  EXPECT_EQ(store->windowCount(), 0u);
}

// Without any calendar file nobody can grant access: the status says none
// were found, and the command says where they are read from.
TEST_F(Plugin, NoCalendarsFoundSaysWhereTheyAreRead) {
  store->eventStatus = store->reminderStatus = store->granted = AuthorizationStatus::notDetermined;
  start();
  EXPECT_EQ(status.at("Access"), (std::pair<std::string, std::string>{"No calendars found", "warning"}));
  EXPECT_EQ(command(2, "access"),
            "No calendars or reminders found. They are read from /home/ana/.local/share/calendars, /data/team: put "
            "vdir collections there (a folder of .ics files per calendar, as vdirsyncer keeps them), or name other "
            "folders in SORVENIX_CALENDARS.");
}

TEST_F(Plugin, NotDeterminedIsAskedOnceAtStart) {
  store->eventStatus = store->reminderStatus = AuthorizationStatus::notDetermined;
  store->allEvents = weekly("k", "Lunch", now, 3);
  start();
  EXPECT_EQ(store->requests, 2);
  EXPECT_EQ(store->resets, 1);
  EXPECT_EQ(items.at("upsert").as_array().size(), 1u);
  EXPECT_EQ(command(2, "access"), "Calendars: readable.");
  EXPECT_EQ(store->requests, 2);
}

TEST_F(Plugin, StoreChangesAreDebounced) {
  start();
  ASSERT_EQ(store->observers(), 1u);
  const std::size_t firstSync = store->windowCount();
  EXPECT_EQ(firstSync, 3u);  // two past years and one ahead
  for (int n = 0; n < 5; ++n) {
    if (n > 0) timers->advance(1);
    store->change();
  }
  timers->advance(1.9);
  EXPECT_EQ(timers->fired(), 0);
  timers->advance(0.2);
  EXPECT_EQ(timers->fired(), 1);
  waitForSync();
  EXPECT_EQ(store->windowCount(), 2 * firstSync);
  timers->advance(60);
  EXPECT_EQ(timers->fired(), 1);  // the next is the hourly sync
}

TEST_F(Plugin, NothingSyncsBeforeStartUpEnds) {
  store->eventStatus = AuthorizationStatus::notDetermined;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  store->beforeRequest = [released] { released.wait(); };
  host.send(1, "initialize", R"({"protocol":1,"hostVersion":"test","capabilities":["items","panel"],"settings":{}})");
  ASSERT_FALSE(resultOf(host.reply(1)).is_null());
  host.notify("settings.changed", R"({"settings":{"past":"5"}})");
  while (plugin->settings().pastYears != 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release.set_value();
  waitForSync();
  EXPECT_TRUE(timers->scheduled().empty());
  // The hourly sync only, on the clock that runs on while the machine sleeps.
  EXPECT_EQ(timers->continuous(), std::vector<double>{3600.0});
  EXPECT_EQ(store->windowCount(), 6u);  // five years back, one ahead
}

TEST_F(Plugin, NegativePastReadsNoEvents) {
  store->allEvents = {occurrence("soon", "Dentist", now + std::chrono::hours(24), std::chrono::minutes(30))};
  start(R"({"past":"-1"})");
  EXPECT_EQ(store->windowCount(), 0u);
  EXPECT_TRUE(items.at("upsert").as_array().empty());
  host.notify("settings.changed", R"({"settings":{"past":"0"}})");
  while (timers->scheduled().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  timers->advance(0);
  waitForSync();
  EXPECT_EQ(store->windowCount(), 1u);  // from now on: one window
  EXPECT_EQ(items.at("upsert").as_array().size(), 1u);
}

TEST_F(Plugin, SettingsChangesSyncAtOnceAndResetAbsentKeys) {
  store->reminders = {Reminder{"r1", "Buy bread"}};
  start(R"({"reminders":"false"})");
  EXPECT_TRUE(items.at("upsert").as_array().empty());
  EXPECT_EQ(status.at("Reminders").first, "Off");
  host.notify("settings.changed", R"({"settings":{"past":"1"}})");
  while (timers->scheduled().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(timers->scheduled().back(), 0.0);
  timers->advance(0);
  waitForSync();
  EXPECT_EQ(items.at("upsert").as_array().size(), 1u);  // reminders back on: the key is absent
  EXPECT_EQ(plugin->settings(), (CalendarSettings{true, 1}));
}

TEST_F(Plugin, WeeklySeriesFromTwoYearsAgo) {
  const std::string key = "work:team/lunch";
  store->allEvents = weekly(key, "Team lunch", instant("2022-03-16T12:00+01:00"), 170);
  start();
  const auto& upsert = items.at("upsert").as_array();
  ASSERT_EQ(upsert.size(), 1u);
  const auto& item = upsert[0].as_object();
  EXPECT_EQ(item.at("id"), boost::json::value("e:" + key));
  EXPECT_EQ(item.at("kind"), "event");
  EXPECT_EQ(item.at("title"), "Team lunch");
  EXPECT_EQ(item.at("subtitle"), "↻ Wed, Mar 13, 2024, 12:00–13:00 · Home");
  EXPECT_EQ(item.at("url"), "ical://ekevent/work%3Ateam%2Flunch?method=show&options=more");
  // Every week from 16 March 2022 to 12 March 2025 is inside the three years read.
  const auto snapshot = plugin->snapshot();
  EXPECT_EQ(snapshot->searchable.size(), 157u);
  EXPECT_EQ(snapshot->occurrenceLines.size(), 157u);
  EXPECT_EQ(snapshot->events, 1);
  const std::string id = "e:" + key;
  EXPECT_EQ(snapshot->occurrenceLines.at(CalendarPlugin::occurrenceKey(id, instant("2024-03-20T12:00+01:00"))),
            "↻ Wed, Mar 20, 2024, 12:00–13:00 · Home");
  EXPECT_EQ(snapshot->texts.at(id).substr(0, 34), "Team lunch\nRepeating, since Wed, M");
}

// A read keeps at most maxOccurrencesPerRead occurrences, and at most
// maxOccurrenceBytesPerRead of the ids and lines made for them one by one;
// the log says the rest were left out.
const std::string readFull =
    "more than 100000 occurrences, or 64 MiB of their lines, in one read: the rest are left out";

// The reads of these run here, on the test's thread, however long they take
// under a sanitizer.
TEST_F(Plugin, AReadKeepsAtMostItsCountOfOccurrences) {
  start();
  logsUntil("read 0 events, 0 reminders");
  // Every minute from now on, one more than the cap.
  const CalendarEvent minute = occurrence("minutes", "Tick", now, std::chrono::minutes(1));
  {
    std::lock_guard guard(store->lock);
    for (std::size_t n = 0; n <= CalendarPlugin::maxOccurrencesPerRead; ++n) {
      const auto at = now + std::chrono::minutes(n);
      store->allEvents.push_back(CalendarEvent{minute.details, at, at + std::chrono::minutes(1)});
    }
  }
  plugin->sync();
  EXPECT_EQ(plugin->snapshot()->searchable.size(), CalendarPlugin::maxOccurrencesPerRead);
  EXPECT_EQ(plugin->snapshot()->occurrenceLines.size(), CalendarPlugin::maxOccurrencesPerRead);
  EXPECT_EQ(logsUntil("read 1 events, 0 reminders"),
            (std::vector<std::string>{readFull, "read 1 events, 0 reminders"}));
  std::lock_guard guard(store->lock);
  store->allEvents.clear();  // the sync at the end has nothing to read
}

TEST_F(Plugin, AReadKeepsAtMostItsBytesOfOccurrenceLines) {
  start();
  logsUntil("read 0 events, 0 reminders");
  // Daily, with a place of 64 KiB that every line of the series repeats.
  const CalendarEvent day = occurrence("far", "Far", now, std::chrono::minutes(0));
  EventDetails far = *day.details;
  far.location = std::string(64 << 10, 'p');
  const auto details = std::make_shared<const EventDetails>(far);
  {
    std::lock_guard guard(store->lock);
    for (int n = 0; n < 1100; ++n) {
      const Date at = now + std::chrono::days(n - 700);
      store->allEvents.push_back(CalendarEvent{details, at, at});
    }
  }
  plugin->sync();
  const auto snapshot = plugin->snapshot();
  EXPECT_EQ(snapshot->events, 1);
  // A line is the place and some 60 bytes: 1022 of them fill 64 MiB.
  EXPECT_EQ(snapshot->searchable.size(), 1022u);
  EXPECT_EQ(snapshot->occurrenceLines.size(), 1022u);
  EXPECT_EQ(logsUntil("read 1 events, 0 reminders"),
            (std::vector<std::string>{readFull, "read 1 events, 0 reminders"}));
  std::lock_guard guard(store->lock);
  store->allEvents.clear();  // the sync at the end has nothing to read
}

TEST_F(Plugin, RepresentativesAndRepeats) {
  auto past = weekly("past", "Old course", instant("2024-01-03T18:00+01:00"), 4);  // ends 24 January
  auto inProgress = occurrence("now", "Call", instant("2024-03-13T09:30+01:00"), std::chrono::minutes(60));
  auto single = occurrence("rule", "Yoga", instant("2024-03-14T18:00+01:00"), std::chrono::minutes(60),
                           {{RecurrenceRule::daily, 1}});
  store->allEvents = past;
  store->allEvents.push_back(inProgress);
  store->allEvents.push_back(single);
  start();
  std::map<std::string, std::string> subtitles;
  for (const auto& item : items.at("upsert").as_array()) {
    subtitles[std::string(item.at("id").as_string())] = std::string(item.at("subtitle").as_string());
  }
  EXPECT_EQ(subtitles.at("e:past"), "↻ Wed, Jan 24, 2024, 18:00–19:00 · Home");
  // Under way now, returned by the windows on both sides of now: still one
  // occurrence, not a series.
  EXPECT_EQ(subtitles.at("e:now"), "Wed, Mar 13, 2024, 09:30–10:30 · Home");
  EXPECT_EQ(subtitles.at("e:rule"), "↻ Thu, Mar 14, 2024, 18:00–19:00 · Home");
  const auto snapshot = plugin->snapshot();
  EXPECT_EQ(snapshot->events, 3);
  EXPECT_EQ(snapshot->searchable.size(), 6u);
  EXPECT_EQ(snapshot->occurrenceLines.size(), 5u);  // none for the call
}

TEST_F(Plugin, RemindersOfTheLastYear) {
  Reminder open{"list/a b:c", "Buy lunch"};
  open.dueDateComponents = DateComponents{2024, 3, 20, std::nullopt, 0, 0, std::nullopt};
  Reminder recent{"done-11", "Renew passport"};
  recent.completed = true;
  recent.completionDate = instant("2023-04-13T10:00+02:00");
  Reminder old{"done-13", "Old chore"};
  old.completed = true;
  old.completionDate = instant("2023-02-13T10:00+01:00");
  store->reminders = {open, recent, old};
  start();
  const auto& upsert = items.at("upsert").as_array();
  ASSERT_EQ(upsert.size(), 2u);
  EXPECT_EQ(upsert[0].at("id"), "r:list/a b:c");
  EXPECT_EQ(upsert[0].at("url"), "x-apple-reminderkit://REMCDReminder/list%2Fa%20b%3Ac");
  EXPECT_EQ(upsert[0].at("subtitle"), "Wed, Mar 20, 2024");
  EXPECT_EQ(upsert[1].at("id"), "r:done-11");
  EXPECT_EQ(upsert[1].at("subtitle"), "✓ Completed");
  const auto snapshot = plugin->snapshot();
  EXPECT_EQ(snapshot->reminders, 2);
  EXPECT_EQ(snapshot->searchable[1].start(), recent.completionDate);  // no due date: when it was done
  EXPECT_EQ(command(2, "sync"), "0 events, 2 reminders.");
}

TEST_F(Plugin, QueriesWithAndWithoutATimePhrase) {
  store->allEvents = weekly("team", "Team lunch", instant("2024-02-07T12:00+01:00"), 10);
  store->allEvents.push_back(
      occurrence("ana", "Lunch with Ana", instant("2024-03-19T11:00+01:00"), std::chrono::minutes(60)));
  Reminder buy{"buy", "Buy lunch"};
  buy.dueDateComponents = DateComponents{2024, 3, 20, std::nullopt, 0, 0, std::nullopt};
  store->reminders = {buy};
  start();
  const std::string folder = "item://com.dravimo.calendar/";
  using Results = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(query(2, "lunch next week", 20),
            (Results{{folder + "e%3Aana", ""},
                     {folder + "r%3Abuy", ""},
                     {folder + "e%3Ateam", "↻ Wed, Mar 20, 2024, 12:00–13:00 · Home"}}));
  // Without a phrase: upcoming first (the series by its next occurrence), no snippets.
  EXPECT_EQ(query(3, "lunch", 20),
            (Results{{folder + "e%3Ateam", ""}, {folder + "e%3Aana", ""}, {folder + "r%3Abuy", ""}}));
  EXPECT_TRUE(query(4, "dinner", 20).empty());
  // Single days in Chinese and Japanese: next week's Tuesday, the 19th
  // (the reminder due at midnight after it is inside, as every range ends).
  EXPECT_EQ(query(5, "下周二", 20), (Results{{folder + "e%3Aana", ""}, {folder + "r%3Abuy", ""}}));
  EXPECT_EQ(query(6, "3月19日 lunch", 20), (Results{{folder + "e%3Aana", ""}, {folder + "r%3Abuy", ""}}));
}

TEST_F(Plugin, AutomaticQueriesFindAtMostTen) {
  for (int n = 0; n < 25; ++n) {
    store->allEvents.push_back(occurrence("k" + std::to_string(n), "Lunch " + std::to_string(n),
                                          now + std::chrono::hours(24 * (n + 1)), std::chrono::minutes(30)));
  }
  start();
  const struct {
    bool isAuto;
    int limit;
    std::size_t found;
  } cases[] = {{true, 20, 10}, {false, 20, 20}, {true, 5, 5}, {true, 9, 9}, {false, 0, 0}};
  std::int64_t id = 2;
  for (const auto& c : cases) EXPECT_EQ(query(id++, "lunch", c.limit, c.isAuto).size(), c.found) << c.limit;
}

TEST_F(Plugin, ItemTextAndPreview) {
  store->allEvents = {occurrence("ana", "Lunch with Ana", instant("2024-03-19T11:00+01:00"), std::chrono::minutes(60))};
  start();
  const auto text = host.call(2, "items.text", R"({"id":"e:ana"})");
  EXPECT_EQ(resultOf(text).at("text"), "Lunch with Ana\nTue, Mar 19, 2024, 11:00–12:00 · Home\nHome");
  const auto missing = host.call(3, "items.text", R"({"id":"e:nope"})");
  EXPECT_EQ(errorOf(missing), (std::pair<std::int64_t, std::string>{-32602, "invalid params: no item e:nope"}));
  const auto preview = host.call(4, "items.preview", R"({"id":"e:ana"})");
  EXPECT_NE(std::string(resultOf(preview).at("html").as_string()).find("<!--sorvenix-preview:"), std::string::npos);
  const auto none = host.call(5, "items.preview", R"({"id":"e:nope"})");
  EXPECT_EQ(errorOf(none).first, -32601);
}

TEST(OccurrenceKeys, ShortestDoubleWithAPoint) {
  const Date epoch{};
  EXPECT_EQ(CalendarPlugin::occurrenceKey("e:k", epoch + std::chrono::seconds(1710000000)), "e:k@1710000000.0");
  EXPECT_EQ(CalendarPlugin::occurrenceKey("e:k", epoch + std::chrono::milliseconds(1710000000500)), "e:k@1710000000.5");
  EXPECT_EQ(CalendarPlugin::occurrenceKey("e:k", epoch), "e:k@0.0");
}

TEST(Links, KeepOnlyLettersMarksAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"a:b/c", "a%3Ab%2Fc"}, {"Zoë-1_2.3~", "Zoë%2D1%5F2%2E3%7E"}, {"会议", "会议"}, {"a b+c", "a%20b%2Bc"},
      {"bad\xff", "bad\xff"},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(CalendarPlugin::percentEncoded(text), encoded);
}

}  // namespace
}  // namespace sorvenix::calendar
