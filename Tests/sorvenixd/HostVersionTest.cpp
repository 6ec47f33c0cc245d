// One host version for the three judges of a plug-in's minimumHost and
// maximumHost: what `plugin check` passes, `plugin install` installs and
// sorvenixd's reload keeps switched on; what one refuses, all refuse.
#include <filesystem>

#include "DaemonFixture.hpp"
#include "app/HostVersion.hpp"
#include "plugin-host/PackagingFixtures.hpp"

namespace sorvenix::daemon::testing {
namespace {

namespace fs = std::filesystem;

class HostVersion : public DaemonTest {
 protected:
  // The exit status of `sorvenix-cli plugin ARGUMENTS`.
  int plugin(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all{"plugin"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    sorvenix::testing::ChildProcess run(SORVENIX_CLI, all, daemon_.environment());
    return run.finish();
  }
};

TEST_F(HostVersion, CheckInstallAndTheDaemonsReloadAgreeOnEveryBound) {
  ASSERT_EQ(app::hostVersion, "1.2.0") << "the table is written for 1.2.0";
  struct Case {
    std::string minimum;
    std::optional<std::string> maximum;
    std::optional<std::string> refusal;  // the reload's reason to keep it off; none when it fits
  };
  const std::vector<Case> cases = {
      {"1.0", std::nullopt, std::nullopt},
      {"1.2.0", "1.2", std::nullopt},
      {"1.3", std::nullopt, R"(needsNewer("1.3"))"},
      {"2", std::nullopt, R"(needsNewer("2"))"},
      {"1.0", "1.1.9", R"(needsOlder("1.1.9"))"},
      {"1.0", "1", std::nullopt},
  };
  daemon_.withoutBuiltIns();
  const std::string plugins = daemon_.dataFolder() + "/Plugins";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    host::PluginManifest manifest = host::testing::manifestOf("org.example.v" + std::to_string(i), "1.0");
    manifest.minimumHost = c.minimum;
    manifest.maximumHost = c.maximum;
    const std::string bundle = host::testing::makeBundle(home_, "v" + std::to_string(i) + ".sorvenixplugin", manifest);
    const int fits = c.refusal ? 1 : 0;
    EXPECT_EQ(plugin({"check", bundle}), fits) << c.minimum;
    EXPECT_EQ(plugin({"install", bundle, "--yes"}), fits) << c.minimum;
    // What install refused is put in place by hand, for the reload to judge.
    if (c.refusal) fs::copy(bundle, plugins + "/v" + std::to_string(i) + ".sorvenixplugin", fs::copy_options::recursive);
  }

  const auto running = start();
  ASSERT_TRUE(running->waitForError("listening on ")) << running->error;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string off = "plugin org.example.v" + std::to_string(i) + " 1.0 doesn't fit Sorvenix 1.2.0 (";
    const std::size_t at = running->error.find(off);
    if (cases[i].refusal) {
      ASSERT_NE(at, std::string::npos) << running->error;
      EXPECT_EQ(running->error.substr(at, off.size() + cases[i].refusal->size() + 7),
                off + *cases[i].refusal + "): off\n")
          << running->error;
    } else {
      EXPECT_EQ(at, std::string::npos) << running->error;
    }
  }
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait(), 0);
}

}  // namespace
}  // namespace sorvenix::daemon::testing
