// Hand edits of state.json, taken in through the host's own operations:
// what the edit changed, and only that, with the effects those operations
// have; secrets into the secret store and out of the file; the host's own
// saves never taken for edits, and never written over one.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HostFixtures.hpp"

namespace sorvenix::host::testing {
namespace {

class HostStateEditTest : public HostTest {
 protected:
  void SetUp() override {
    bundle("A.sorvenixplugin",
           pluginJSON("com.example.a", keywordJSON("ask") + R"(,"settings":[{"key":"colour","title":"C","type":"text"},)"
                                                            R"({"key":"token","title":"T","type":"secret"}])"));
    bundle("B.sorvenixplugin", pluginJSON("com.example.b", keywordJSON("bee")));
  }

  // Writes state.json as an editor does: a whole new file in its place.
  void handEdit(const HostState& state) const {
    const std::string edited = stateFile() + ".edited";
    std::ofstream(edited) << *kit::encode(state);
    ASSERT_EQ(std::rename(edited.c_str(), stateFile().c_str()), 0);
  }

  HostState saved() const { return readHostState(plugins_).state; }
};

TEST_F(HostStateEditTest, ASwitchAKeywordASettingAndASecretAreTakenIn) {
  const auto host = create();
  host->takesInStateEdits = true;
  host->setSettings({{"colour", "blue"}}, "com.example.a");
  EXPECT_TRUE(host->takeInStateEdit().empty()) << "the host's own save is no edit";

  HostState edited = saved();
  edited.disabled.insert("com.example.b");
  edited.keywords = HostState::Values{{"com.example.a", "frage"}};
  edited.settings["com.example.a"] = {{"colour", "red"}, {"token", "s3cret"}};
  handEdit(edited);
  EXPECT_EQ(host->takeInStateEdit(), std::vector<std::string>{"state.json: edited: taking the changes in"});

  EXPECT_EQ(host->modifiers(), std::set<std::string>{"frage"});
  EXPECT_FALSE(host->plugin("com.example.b")->enabled);
  EXPECT_EQ(secrets_->secret("token", "com.example.a"), "s3cret");
  EXPECT_EQ(host->settings("com.example.a"), (PluginHost::SettingValues{{"colour", "red"}, {"token", "s3cret"}}));
  // The file keeps the edit, less the secret.
  const HostState file = saved();
  EXPECT_EQ(file.settings.at("com.example.a"), (PluginHost::SettingValues{{"colour", "red"}}));
  EXPECT_TRUE(file.disabled.contains("com.example.b"));
  EXPECT_EQ(file.keywords, (HostState::Values{{"com.example.a", "frage"}}));
  EXPECT_EQ(TemporaryFolder::read(stateFile()).find("s3cret"), std::string::npos);
  EXPECT_TRUE(host->takeInStateEdit().empty()) << "saves of the take-in are no edit";

  // And back: the switch on, the declared keyword.
  edited = saved();
  edited.disabled.erase("com.example.b");
  edited.keywords->clear();
  handEdit(edited);
  host->takeInStateEdit();
  EXPECT_EQ(host->modifiers(), (std::set<std::string>{"ask", "bee"}));
}

// A secret store that keeps nothing, as the keyring does where no Secret
// Service runs.
class KeepsNothing final : public platform::security::SecretStore {
 public:
  std::optional<std::string> secret(const std::string&, const std::string&) override { return std::nullopt; }
  void setSecret(const std::optional<std::string>&, const std::string&, const std::string&) override {}
  void removeAll(const std::string&, const std::vector<std::string>&) override {}
};

// A secret written into the file by hand, found at start or taken in as an
// edit, stays in the file when the store does not keep it, with a line that
// says so: nothing the user wrote is lost. The plug-in does not get it: a
// secret reaches a plug-in only from the store.
TEST_F(HostStateEditTest, ASecretTheStoreDoesNotKeepStaysInTheFile) {
  folder_.write("Plugins/state.json", R"({"disabled":[],"settings":{"com.example.a":{"token":"at-start"}}})");
  const auto host =
      PluginHost::create(plugins_, std::nullopt, nullptr, std::make_shared<KeepsNothing>(), "1.2.0", "en", log_.sink());
  host->takesInStateEdits = true;
  const std::string line =
      "plugin com.example.a: the secret store did not keep setting token: it stays in state.json, unused until a "
      "secret store keeps it";
  EXPECT_TRUE(log_.waitFor(line));
  EXPECT_EQ(saved().settings["com.example.a"]["token"], "at-start");
  EXPECT_FALSE(host->settings("com.example.a").contains("token"));

  HostState edited = saved();
  edited.settings["com.example.a"]["token"] = "edited";
  handEdit(edited);
  host->takeInStateEdit();
  EXPECT_EQ(saved().settings["com.example.a"]["token"], "edited");
  EXPECT_FALSE(host->settings("com.example.a").contains("token"));
  EXPECT_GE(log_.count([&](const std::string& l) { return l == line; }), 2u);
}

// A secret given to the host, which the store does not keep, is reported to
// the caller that gave it; the setting is left unset (never written into the
// file in its place), and the other values given with it are stored.
TEST_F(HostStateEditTest, ASecretGivenThatTheStoreDoesNotKeepIsReportedAndNotSet) {
  const auto host =
      PluginHost::create(plugins_, std::nullopt, nullptr, std::make_shared<KeepsNothing>(), "1.2.0", "en", log_.sink());
  try {
    host->setSettings({{"colour", "red"}, {"token", "given"}}, "com.example.a");
    ADD_FAILURE() << "the secret was dropped in silence";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "the secret store didn't keep T: not set");
  }
  EXPECT_EQ(host->settings("com.example.a"), (PluginHost::SettingValues{{"colour", "red"}}));
  EXPECT_EQ(saved().settings["com.example.a"], (PluginHost::SettingValues{{"colour", "red"}}));
  EXPECT_EQ(TemporaryFolder::read(stateFile()).find("given"), std::string::npos);
  // Deleting a secret, or giving none, is nothing to report.
  EXPECT_NO_THROW(host->setSettings({{"colour", "blue"}, {"token", ""}}, "com.example.a"));
}

// The host changed a setting after the file was written, and the edit
// switched a plug-in off: both stay, and the host's save waited for the
// edit instead of writing over it.
TEST_F(HostStateEditTest, NeitherTheEditNorTheHostsOwnChangesAreLost) {
  const auto host = create();
  host->takesInStateEdits = true;
  host->setSettings({{"colour", "blue"}}, "com.example.a");
  HostState edited = saved();
  edited.disabled.insert("com.example.b");
  handEdit(edited);

  host->setSettings({{"colour", "green"}}, "com.example.a");
  EXPECT_TRUE(saved().disabled.contains("com.example.b")) << "the save waited for the edit";
  host->takeInStateEdit();
  const HostState file = saved();
  EXPECT_TRUE(file.disabled.contains("com.example.b"));
  EXPECT_EQ(file.settings.at("com.example.a"), (PluginHost::SettingValues{{"colour", "green"}}));
}

TEST_F(HostStateEditTest, WhatTheOperationsRefuseStaysAndIsSaid) {
  const auto host = create();
  host->takesInStateEdits = true;
  host->setSettings({}, "com.example.a");
  HostState edited = saved();
  edited.keywords = HostState::Values{{"com.example.a", "bee"}, {"com.example.none", "x"}};
  edited.disabled.insert("com.example.gone");
  edited.initialized = HostState::Ids{"com.example.a"};
  handEdit(edited);
  EXPECT_EQ(host->takeInStateEdit(),
            (std::vector<std::string>{
                "state.json: edited: taking the changes in",
                "state.json: the keyword of com.example.a stays: Invalid plugin: \u201C"
                "bee:\u201D is already in use",
                "state.json: the keyword of com.example.none stays: Invalid plugin: com.example.none has no keyword",
                "state.json: \"initialized\" and \"lastRefresh\" are the host's own record: kept",
            }));
  EXPECT_EQ(host->modifiers(), (std::set<std::string>{"ask", "bee"}));
  // A switch-off of a plug-in not installed is recorded all the same.
  EXPECT_TRUE(host->state().disabled.contains("com.example.gone"));

  // What is no state at all is kept beside it, as at a reload.
  std::ofstream(stateFile()) << "{\"disabled\": [";
  const std::vector<std::string> lines = host->takeInStateEdit();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("state.json can't be read: kept as state.json.damaged-")) << lines[0];
}

}  // namespace
}  // namespace sorvenix::host::testing
