#include "app/AppHome.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Platform/Bus/AppActivation.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/ShellCommand.hpp"

namespace sorvenix::app {
namespace {

// The application id is what keeps two applications apart on the bus and in
// the settings: the default one keeps its bundle identifier, a named one
// gets a bus element of its own that the bus accepts.
TEST(AppHome, EachNameHasAnApplicationIdOfItsOwn) {
  struct Case {
    AppIdentity app;
    std::string id;
  };
  const std::vector<Case> cases = {
      {AppIdentity(), "com.dravimo.sorvenix"},
      {AppIdentity::named("Sorvenix"), "com.dravimo.sorvenix"},
      {AppIdentity::named("Other"), "com.dravimo.sorvenix.Other"},
      {AppIdentity::named("My App"), "com.dravimo.sorvenix.My_20App"},
      {AppIdentity::named("2nd"), "com.dravimo.sorvenix._32nd"},
      {AppIdentity::named("a.b_c-d"), "com.dravimo.sorvenix.a_2eb_5fc_2dd"},
      {AppIdentity::named("Caf\xc3\xa9"), "com.dravimo.sorvenix.Caf_c3_a9"},
      // An application of its own bundle is known by its own identifier.
      {AppIdentity{"Finder X", "org.example.finder", "1.0", "/Apps/Finder X.app"}, "org.example.finder"},
  };
  std::set<std::string> ids;
  for (const Case& c : cases) {
    const std::string id = AppHome(c.app).applicationId();
    EXPECT_EQ(id, c.id) << c.app.name;
    EXPECT_TRUE(platform::activationObjectPath(id)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), cases.size() - 1);  // the two spellings of the default are one
}

// The daemon's command as users are told it: a shell (the oracle) reads it
// as sorvenixd and the arguments that start this application.
TEST(AppHome, TheDaemonCommandStartsThisApplication) {
  const struct {
    std::string name;
    std::string command;
  } cases[] = {
      {"Sorvenix", "sorvenixd"},
      {"Other", "sorvenixd --app Other"},
      {"a.b_c-d", "sorvenixd --app a.b_c-d"},
      {"My App", "sorvenixd --app 'My App'"},
      {"it's $HOME", "sorvenixd --app 'it'\\''s $HOME'"},
  };
  for (const auto& c : cases) {
    const std::string command = AppHome(AppIdentity::named(c.name)).daemonCommand();
    EXPECT_EQ(command, c.command);
    const std::string expected = c.name == "Sorvenix" ? "sorvenixd\n" : "sorvenixd\n--app\n" + c.name + "\n";
    EXPECT_EQ(sorvenix::testing::runShellCommand("printf '%s\\n' " + command).output, expected) << command;
  }
}

TEST(AppHome, TwoNamesShareNoPlace) {
  sorvenix::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", "/home/ana/.local/share");
  const AppHome main{AppIdentity()};
  const AppHome other{AppIdentity::named("Other")};
  EXPECT_EQ(main.indexFile(), "/home/ana/.local/share/Sorvenix/index.bin");
  EXPECT_EQ(main.lockFile(), "/home/ana/.local/share/Sorvenix/sorvenixd.lock");
  EXPECT_EQ(other.serviceFile(), "/home/ana/.local/share/dbus-1/services/com.dravimo.sorvenix.Other.service");
  EXPECT_EQ(other.pluginsChangedNotification(), "com.dravimo.sorvenix.plugins-changed.Other");
  const std::vector<std::string> mine = {main.indexFile(), main.pluginsFolder(), main.socket(), main.lockFile(),
                                         main.serviceFile()};
  const std::vector<std::string> theirs = {other.indexFile(), other.pluginsFolder(), other.socket(),
                                           other.lockFile(), other.serviceFile()};
  for (const std::string& place : mine) {
    for (const std::string& otherPlace : theirs) EXPECT_NE(place, otherPlace);
  }
}

}  // namespace
}  // namespace sorvenix::app
