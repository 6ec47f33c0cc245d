// sorvenixd takes in a hand edit of its host's state.json while it runs: a
// switch, a keyword, a setting and a secret. The secret goes into the Secret
// Service (a GNOME keyring on a session bus of the test's own: ctest runs
// this program under with-keyring) and out of the file, and nothing of the
// edit is lost at the next save. `plugin install` moves such a secret into
// the same store.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "Platform/Security/Secrets/KeychainSecrets.hpp"
#include "Support/DaemonHome.hpp"
#include "Support/Eventually.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/PackagingFixtures.hpp"

namespace sorvenix::daemon::testing {
namespace {

using sorvenix::testing::DaemonHome;
using sorvenix::testing::eventually;

class DaemonStateEdit : public ::testing::Test {
 protected:
  // The keywords that route queries, as the agent service reports them.
  std::set<std::string> modifiers() const {
    const std::optional<agent::AgentStatus> status = daemon_.readyStatus();
    return status ? std::set<std::string>(status->modifiers.begin(), status->modifiers.end())
                  : std::set<std::string>{"(no status)"};
  }

  host::HostState state() const { return host::readHostState(plugins_).state; }

  // Writes state.json as an editor does: a whole new file in its place.
  void handEdit(const host::HostState& state) const {
    const std::string edited = plugins_ + "/state.json.edited";
    std::ofstream(edited) << *kit::encode(state);
    ASSERT_EQ(std::rename(edited.c_str(), (plugins_ + "/state.json").c_str()), 0);
  }

  DaemonHome daemon_;
  std::string plugins_ = daemon_.dataFolder() + "/Plugins";
};

TEST_F(DaemonStateEdit, ASwitchAKeywordASettingAndASecretAreTakenInWhileItRuns) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) GTEST_SKIP() << "no session bus with a Secret Service (run under Secrets/with-keyring)";
  host::PluginManifest a = host::testing::manifestOf("org.example.a", "1.0", "aa");
  a.settings = {{.key = "colour", .title = "Colour", .type = "text"},
                {.key = "token", .title = "Token", .type = "secret", .required = true}};
  host::testing::makeBundle(daemon_.folder, ".local/share/Sorvenix/Plugins/a.sorvenixplugin", a);
  host::testing::makeBundle(daemon_.folder, ".local/share/Sorvenix/Plugins/b.sorvenixplugin",
                            host::testing::manifestOf("org.example.b", "1.0", "bb"));
  daemon_.withoutBuiltIns();
  const std::string tree = daemon_.folder.folder("tree");

  sorvenix::testing::ChildProcess running(SORVENIXD, {"--root", tree, "--no-watch"}, daemon_.environment(bus));
  ASSERT_TRUE(running.waitForError("listening on ")) << running.error;
  EXPECT_EQ(modifiers(), (std::set<std::string>{"aa", "bb"}));

  host::HostState edited = state();
  edited.disabled.insert("org.example.b");
  edited.keywords = host::HostState::Values{{"org.example.a", "alpha"}};
  edited.settings["org.example.a"] = {{"colour", "red"}, {"token", "s3cret"}};
  handEdit(edited);

  EXPECT_TRUE(eventually([&] { return modifiers() == std::set<std::string>{"alpha"}; })) << running.error;
  EXPECT_TRUE(eventually([&] {
    return state().settings["org.example.a"] == host::HostState::Values{{"colour", "red"}};
  })) << running.error;
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(plugins_ + "/state.json").find("s3cret"), std::string::npos);
  EXPECT_EQ(platform::security::KeychainSecrets("com.dravimo.sorvenix").secret("token", "org.example.a"), "s3cret");

  // The next save, made for the next edit, keeps all of the first.
  edited = state();
  edited.settings["org.example.a"]["colour"] = "green";
  handEdit(edited);
  EXPECT_TRUE(eventually([&] {
    return state().settings["org.example.a"] == host::HostState::Values{{"colour", "green"}};
  })) << running.error;
  const host::HostState saved = state();
  EXPECT_TRUE(saved.disabled.contains("org.example.b"));
  EXPECT_EQ(saved.keywords, (host::HostState::Values{{"org.example.a", "alpha"}}));
  EXPECT_EQ(platform::security::KeychainSecrets("com.dravimo.sorvenix").secret("token", "org.example.a"), "s3cret");

  running.signal(SIGTERM);
  EXPECT_EQ(running.wait(), 0) << running.error;
  EXPECT_NE(running.error.find("state.json: edited: taking the changes in"), std::string::npos) << running.error;
}

// `plugin install` while sorvenixd is not running loads the application's
// plug-ins as sorvenixd does: a secret written into state.json moves into
// the application's secret store, not into one that ends with the command.
TEST_F(DaemonStateEdit, PluginInstallMovesASecretInTheFileIntoTheSecretStore) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus) GTEST_SKIP() << "no session bus with a Secret Service (run under Secrets/with-keyring)";
  host::PluginManifest a = host::testing::manifestOf("org.example.a", "1.0", "aa");
  a.settings = {{.key = "token", .title = "Token", .type = "secret", .required = true}};
  host::testing::makeBundle(daemon_.folder, ".local/share/Sorvenix/Plugins/a.sorvenixplugin", a);
  daemon_.withoutBuiltIns();
  host::HostState edited = state();
  edited.settings["org.example.a"] = {{"token", "t0ken"}};
  handEdit(edited);

  const std::string b =
      host::testing::makeBundle(daemon_.folder, "b.sorvenixplugin", host::testing::manifestOf("org.example.b", "1.0"));
  sorvenix::testing::ChildProcess install(SORVENIX_CLI, {"plugin", "install", b, "--yes"}, daemon_.environment(bus));
  ASSERT_EQ(install.wait(), 0) << install.error;
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(plugins_ + "/state.json").find("t0ken"), std::string::npos);
  EXPECT_EQ(platform::security::KeychainSecrets("com.dravimo.sorvenix").secret("token", "org.example.a"), "t0ken");
}

}  // namespace
}  // namespace sorvenix::daemon::testing
