// sorvenix-calendar as the host runs it: a process over pipes, reading a
// vdir tree written here (SORVENIX_CALENDARS; XDG_DATA_HOME points at an
// empty folder so the machine's own calendars stay out), answering the
// query text a routed "cal: lunch next week" reaches it with, and its
// preview page. Also its bundle's manifest and the signature the build
// gives the executable, checked as the host checks a built-in plug-in.
#include "IcsFixture.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "plugin-kit/PluginProcess.hpp"
#include "plugin-kit/preview/PreviewContent.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"
#include "SorvenixCore/query/Query.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace sorvenix::calendar {
namespace {

using testing::CalendarFolder;
using testing::calendarOf;

// Wednesday of next week, 12:00 in the default zone (Berlin in these tests).
std::chrono::system_clock::time_point middayNextWednesday() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu::TimeZone::createDefault(), status));
  calendar->setTime(icu::Calendar::getNow(), status);
  calendar->setFirstDayOfWeek(UCAL_MONDAY);
  calendar->set(UCAL_DAY_OF_WEEK, UCAL_WEDNESDAY);
  calendar->add(UCAL_WEEK_OF_YEAR, 1, status);
  calendar->set(UCAL_HOUR_OF_DAY, 12);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  const auto millis = static_cast<std::int64_t>(calendar->getTime(status));
  EXPECT_TRUE(U_SUCCESS(status));
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis));
}

std::string utcStamp(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char out[20];
  std::strftime(out, sizeof out, "%Y%m%dT%H%M%SZ", &parts);
  return out;
}

TEST(CalendarProgram, AnswersARoutedQueryWithItsPreview) {
  CalendarFolder calendars;
  CalendarFolder emptyData;
  const auto start = middayNextWednesday();
  calendars.item("home", "lunch.ics",
                 calendarOf("BEGIN:VEVENT\nUID:lunch@example.org\nDTSTART:" + utcStamp(start) +
                            "\nDTEND:" + utcStamp(start + std::chrono::hours(1)) +
                            "\nSUMMARY:Lunch with Ana\nLOCATION:Café Central\nEND:VEVENT\n"
                            "BEGIN:VEVENT\nUID:dinner@example.org\nDTSTART:" +
                            utcStamp(start + std::chrono::hours(7)) + "\nSUMMARY:Dinner\nEND:VEVENT\n"));
  calendars.write(calendars.root / "home" / "displayname", "Home\n");
  ::setenv("SORVENIX_CALENDARS", calendars.root.c_str(), 1);
  ::setenv("XDG_DATA_HOME", emptyData.root.c_str(), 1);

  kit::testing::PluginProcess plugin(SORVENIX_CALENDAR_PROGRAM);
  const auto timeout = std::chrono::seconds(20);
  plugin.connection->request<kit::InitializeResult>(
      "initialize",
      kit::InitializeParams{
          .protocol = 1, .hostVersion = "test", .capabilities = std::vector<std::string>{"items"}, .language = "en"},
      timeout);
  // "sync" answers once a sync of its own has read the calendars.
  const auto counts =
      plugin.connection->request<kit::CommandRunResult>("command.run", kit::CommandRunParams{"sync"}, timeout);
  EXPECT_EQ(counts.message, "2 events, 0 reminders.");

  const auto answer = plugin.connection->request<kit::QueryResult>(
      "query", kit::QueryParams{.text = "lunch next week", .limit = 10}, timeout);
  ASSERT_EQ(answer.items.size(), 1u);
  EXPECT_EQ(answer.items[0].path, "item://com.dravimo.calendar/e%3Ahome%2Flunch%40example.org");
  EXPECT_FALSE(answer.items[0].snippet.has_value());  // a single event has no occurrence line
  EXPECT_EQ(answer.cacheSeconds, 60.0);

  const auto page = plugin.connection->request<kit::ItemPreview>(
      "items.preview", kit::ItemParams{.id = "e:home/lunch@example.org"}, timeout);
  const auto content = kit::PreviewContent::fromPage(page.html);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->title, "Lunch with Ana");
  ASSERT_EQ(content->fields.size(), 2u);
  EXPECT_EQ(content->fields[0].value, "Café Central");
  EXPECT_EQ(content->fields[1].value, "Home");
  ASSERT_TRUE(content->look && content->look->event);
  EXPECT_EQ(content->look->event->start, std::chrono::duration<double>(start.time_since_epoch()).count());
  EXPECT_EQ(content->look->language, "en");
  plugin.connection->close();
  EXPECT_EQ(plugin.exitStatus(), 0);
}

TEST(CalendarProgram, BundleAndSignatureFitAsABuiltInPlugin) {
  const host::PluginManifest manifest = host::PluginManifest::load(SORVENIX_BUILTIN_BUNDLES "/Calendar.sorvenixplugin");
  EXPECT_NO_THROW(manifest.validate(core::Query::reservedModifiers(), false));
  EXPECT_EQ(manifest.id, "com.dravimo.calendar");
  const auto report = host::verifySignature(SORVENIX_CALENDAR_PROGRAM, manifest, false);
  EXPECT_EQ(report.bundleId, "com.dravimo.calendar");
  EXPECT_EQ(report.personal, std::vector<std::string>{"calendars"});
  EXPECT_FALSE(report.sandboxed);
  // The entitlement reaches past a manifest that does not declare it.
  host::PluginManifest undeclared = manifest;
  undeclared.access->personal.reset();
  EXPECT_ANY_THROW(host::verifySignature(SORVENIX_CALENDAR_PROGRAM, undeclared, false));
}

}  // namespace
}  // namespace sorvenix::calendar
