/*
 * Checks the D-Bus service file that lets the session bus start a named application, first as text
 * built from the options and the daemon's path, then as a file under XDG_DATA_HOME. The second
 * test takes the text function's own result as the expected content, so the exact format is pinned
 * by the first test alone.
 */
#include "sorvenixd/ServiceFile.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::daemon {
namespace {

// The name also goes into the index path, so a quote or line break in it reaches two arguments of
// the Exec line.
DaemonOptions optionsOf(const std::string& app, const std::string& root) {
  DaemonOptions options;
  options.app = app::AppIdentity::named(app);
  options.index.root = root;
  options.index.indexURL = "/home/ana/.local/share/" + app + "/index.bin";
  options.index.threads = 4;
  options.index.watch = false;
  return options;
}

TEST(ServiceFile, RunsTheApplicationAsItRunsNowWithEachArgumentQuoted) {
  // In the bus name, a character that is not allowed becomes "_" and its hex code: the apostrophe
  // gives _27, the space _20. In Exec, an apostrophe closes the quoted string, follows escaped,
  // and opens it again.
  EXPECT_EQ(serviceFileText(optionsOf("It's mine", "/home/ana/my tree"), "/opt/bin/sorvenixd"),
            "# Written by sorvenixd --app: the session bus starts this application from it.\n"
            "[D-BUS Service]\n"
            "Name=com.dravimo.sorvenix.It_27s_20mine\n"
            "Exec='/opt/bin/sorvenixd' '--app' 'It'\\''s mine' '--root' '/home/ana/my tree' '--index' "
            "'/home/ana/.local/share/It'\\''s mine/index.bin' '--threads' '4' '--no-watch'\n");
  // A line break would end the Exec line early.
  EXPECT_FALSE(serviceFileText(optionsOf("a\nb", "/"), "/opt/bin/sorvenixd"));
}

TEST(ServiceFile, WrittenOnceForANamedApplicationNeverForTheDefault) {
  sorvenix::testing::TemporaryFolder folder;
  sorvenix::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", folder.path().c_str());
  const std::string file = folder / "dbus-1/services/com.dravimo.sorvenix.Other.service";

  DaemonOptions main = optionsOf("Other", "/");
  // Only the identity changes; the index path still says Other, so the refusal must come from the
  // identity.
  main.app = app::AppIdentity();
  EXPECT_FALSE(writeServiceFile(main, "/opt/bin/sorvenixd"));
  // Looks for the top folder, since a refusal must not leave empty directories either.
  EXPECT_FALSE(std::filesystem::exists(folder / "dbus-1"));

  const DaemonOptions other = optionsOf("Other", "/");
  // The calls from here on depend on their order: each meets the file the one before left.
  EXPECT_EQ(writeServiceFile(other, "/opt/bin/sorvenixd"), "wrote " + file + ": the session bus starts Other from it");
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(file), serviceFileText(other, "/opt/bin/sorvenixd"));
  EXPECT_FALSE(writeServiceFile(other, "/opt/bin/sorvenixd"));  // unchanged: not rewritten
  EXPECT_TRUE(writeServiceFile(other, "/usr/bin/sorvenixd"));   // moved: rewritten
}

}  // namespace
}  // namespace sorvenix::daemon
