// `cmake --install` of this build into a prefix of the test's own: every
// program, the built-in plug-ins and importers where the installed programs
// look for them, the D-Bus service file and systemd unit naming the
// installed sorvenixd, and the plug-in kit that a new project of the
// installed command line is built against.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Support/ChildProcess.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::daemon {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;

bool isExecutable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 0100) != 0;
}

TEST(Install, PutsEverythingWhereTheProgramsAndTheSessionFindIt) {
  TemporaryFolder prefix;
  const auto installed = sorvenix::testing::runShellCommand(
      std::string(CMAKE_COMMAND_PATH) + " --install " + sorvenix::testing::shellQuoted(SORVENIX_BUILD_DIR) +
      " --prefix " + sorvenix::testing::shellQuoted(prefix.path()) + " 2>&1");
  ASSERT_EQ(installed.status, 0) << installed.output;

  for (const char* program : {"sorvenix-cli", "sorvenix-cli-commands", "sorvenix-cli-mcp", "sorvenixd", "sorvenix-text",
                              "sorvenix-mdimport", "sorvenix-sandbox", "sorvenix-codesign", "sorvenix-quicklook",
                              "sorvenix-calendar", "sorvenix-notes", "sorvenix-settings"}) {
    EXPECT_TRUE(isExecutable(prefix / ("bin/" + std::string(program)))) << program;
  }
  for (const char* bundle : {"Calendar", "Notes", "SystemSettings"}) {
    EXPECT_TRUE(
        fs::exists(prefix / ("lib/sorvenix/builtin-plugins/" + std::string(bundle) + ".sorvenixplugin/plugin.json")))
        << bundle;
  }
  EXPECT_TRUE(fs::exists(prefix / "lib/sorvenix/importers/PDF.mdimporter/Contents/Linux/PDF.so"));
  EXPECT_TRUE(fs::exists(prefix / "lib/sorvenix/modules/document-readers.so"));

  const std::string sorvenixd = prefix / "bin/sorvenixd";
  EXPECT_EQ(TemporaryFolder::read(prefix / "share/dbus-1/services/com.dravimo.sorvenix.service"),
            "# D-Bus activation of the application's bus name, which `sorvenix-cli mcp`\n"
            "# activates when agent.sock does not answer: the bus runs sorvenixd (through\n"
            "# its systemd user unit where the session bus works with systemd).\n"
            "[D-BUS Service]\nName=com.dravimo.sorvenix\nExec=" +
                sorvenixd + "\nSystemdService=sorvenixd.service\n");
  const std::string unit = TemporaryFolder::read(prefix / "share/systemd/user/sorvenixd.service");
  EXPECT_NE(unit.find("\nExecStart=" + sorvenixd + "\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nBusName=com.dravimo.sorvenix\n"), std::string::npos) << unit;

  // The installed command line finds the built-in plug-ins beside itself,
  // their signatures intact, and runs one.
  TemporaryFolder home;
  const std::string calendar = prefix / "lib/sorvenix/builtin-plugins/Calendar.sorvenixplugin";
  sorvenix::testing::ChildProcess run(prefix / "bin/sorvenix-cli", {"plugin", "run", calendar, "--quiet"},
                                      {"HOME=" + home.path(), "XDG_DATA_HOME=" + (home / "data"),
                                       "XDG_CACHE_HOME=" + (home / "cache"), "XDG_CONFIG_HOME=" + (home / "config"),
                                       "SORVENIX_CALENDARS=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  run.write("cal: dentist\n:q\n");
  EXPECT_EQ(run.finish(std::chrono::seconds(120)), 0) << run.output << run.error;
  EXPECT_NE(run.output.find("Sorvenix Calendar & Reminders: type a query, or :help\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("0 results in "), std::string::npos) << run.output;

  // The installed command line writes the installed kit into a new project,
  // which builds against it (pack builds, signs and archives it).
  const std::string kit = prefix / "lib/cmake/SorvenixPluginKit";
  EXPECT_TRUE(fs::exists(kit + "/SorvenixPluginKitConfig.cmake"));
  EXPECT_TRUE(fs::exists(prefix / "include/sorvenix/plugin-kit"));
  const std::string project = home / "kitted";
  const std::vector<std::string> environment{"HOME=" + home.path(), "XDG_CACHE_HOME=" + (home / "cache"),
                                             "XDG_DATA_HOME=" + (home / "data")};
  sorvenix::testing::ChildProcess made(prefix / "bin/sorvenix-cli",
                                       {"plugin", "new", project, "--id", "org.example.kitted"}, environment);
  ASSERT_EQ(made.finish(std::chrono::seconds(60)), 0) << made.output << made.error;
  EXPECT_NE(TemporaryFolder::read(project + "/CMakeLists.txt").find("\"" + kit + "\""), std::string::npos);
  sorvenix::testing::ChildProcess packed(prefix / "bin/sorvenix-cli", {"plugin", "pack", project}, environment);
  EXPECT_EQ(packed.finish(std::chrono::seconds(600)), 0) << packed.output << packed.error;
  EXPECT_TRUE(fs::exists(project + "/.build/org.example.kitted.sorplugin")) << packed.output;
}

}  // namespace
}  // namespace sorvenix::daemon
