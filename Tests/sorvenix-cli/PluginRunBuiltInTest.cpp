// `sorvenix-cli plugin run` of a built-in plug-in's bundle as the build lays
// it out (plugin.json only; the signed executable stays beside the program):
// it runs from there, as the application runs it, instead of being installed.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "Support/TemporaryFolder.hpp"
#include "sorvenix-cli/ProgramRun.hpp"

namespace sorvenix::cli {
namespace {

using sorvenix::testing::TemporaryFolder;

TEST(PluginRunBuiltIn, TheCalendarBundleOfTheBuildTreeAnswersItsQueries) {
  TemporaryFolder home;
  const std::time_t then = std::time(nullptr) + 86'400;
  std::tm day{};
  ::gmtime_r(&then, &day);
  char date[16];
  std::strftime(date, sizeof date, "%Y%m%d", &day);
  home.write("data/calendars/home/dentist.ics",
             "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//sorvenix tests//EN\nBEGIN:VEVENT\nUID:dentist@example.org\n"
             "DTSTART:" +
                 std::string(date) + "T100000Z\nSUMMARY:Dentist appointment\nEND:VEVENT\nEND:VCALENDAR\n");

  const std::string bundle = std::string(SORVENIX_BUILTIN_BUNDLES) + "/Calendar.sorvenixplugin";
  testing::ProgramRun run({"plugin", "run", bundle, "--quiet"},
                          {"HOME=" + home.path(), "XDG_DATA_HOME=" + (home / "data"),
                           "XDG_CACHE_HOME=" + (home / "cache"), "XDG_CONFIG_HOME=" + (home / "config"), "LANG=C.UTF-8",
                           "SORVENIX_CALENDARS=", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus")});
  // The calendar answers from what it has read so far, and the host keeps
  // each answer for 60 s: each try asks in other letters.
  ASSERT_TRUE(run.waitForOutput("type a query")) << run.output << run.error;
  bool found = false;
  for (int attempt = 0; attempt < 64 && !found; ++attempt) {
    std::string word = "dentist";
    for (std::size_t letter = 0; letter < 6; ++letter) {
      if (attempt & (1 << letter)) word[letter] = static_cast<char>(std::toupper(word[letter]));
    }
    const std::size_t from = run.output.size();
    run.write(word + "\n");
    ASSERT_TRUE(run.waitForOutput(" in ", from)) << run.output << run.error;
    found = run.output.find("1 result in ", from) != std::string::npos;
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(found) << run.output;
  // A line beyond the bounds of an index search gets the index search's
  // refusal, and the plug-in is not asked.
  std::string pipes;
  while (pipes.size() < (4u << 20)) pipes += "a|";
  for (const auto& [line, refusal] :
       {std::pair<std::string, std::string>{"dentist " + pipes, "query too long: 4194312 bytes (at most 4096)"},
        {"dentist a/ b/ c/ d/ e/", "too many path terms in the query: 5 (at most 4)"}}) {
    const std::size_t from = run.output.size();
    run.write(line + "\n");
    ASSERT_TRUE(run.waitForOutput(refusal + "\n", from)) << run.output.substr(from) << run.error;
    EXPECT_EQ(run.output.find(" result", from), std::string::npos) << run.output.substr(from);
  }
  run.write(":q\n");
  EXPECT_EQ(run.finish(std::chrono::seconds(120)), 0) << run.output << run.error;
  EXPECT_NE(run.output.find("Sorvenix Calendar & Reminders: type a query, or :help\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("item://com.dravimo.calendar/"), std::string::npos) << run.output;
  // Nothing was installed into the scratch host.
  EXPECT_FALSE(std::filesystem::exists(home / "cache/sorvenix/plugin-run/Calendar.sorvenixplugin"));
}

}  // namespace
}  // namespace sorvenix::cli
