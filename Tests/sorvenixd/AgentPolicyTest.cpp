/*
 * Checks how a JSON settings file becomes the agent policy, a switch plus a list of hidden
 * folders. The fixture points the home and data variables into a temporary folder, so expected
 * paths are built from that folder. Two tests parse a freshly written file through policyOf, while
 * the last keeps one reader across two writes and a removal.
 */
#include "sorvenixd/AgentPolicy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::daemon {
namespace {

using sorvenix::testing::TemporaryFolder;

class AgentPolicyTest : public ::testing::Test {
 protected:
  AgentPolicyTest() {
    env_.set("HOME", home_.path());
    // Not the usual .local/share, so the keyrings and evolution defaults expected under data show
    // that the variable is followed.
    env_.set("XDG_DATA_HOME", home_ / "data");
  }
  agent::AgentService::Policy policyOf(const std::string& json) {
    home_.write("suite.json", json);
    return agentPolicy(platform::Defaults(home_ / "suite.json"));
  }

  TemporaryFolder home_;
  sorvenix::testing::ScopedEnv env_;
};

TEST_F(AgentPolicyTest, OffWithTheDefaultFoldersUntilTheUserSaysOtherwise) {
  const std::vector<std::string> defaults{home_ / ".ssh",          home_ / ".gnupg",         home_ / ".password-store",
                                          home_ / "data/keyrings", home_ / "data/evolution", home_ / ".thunderbird"};
  EXPECT_EQ(defaultHiddenFolders(), defaults);
  // Empty text, an empty object, a top-level array and a string in place of the folder list all
  // give the defaults; "~/x" is not taken as a folder.
  for (const std::string json : {"", "{}", "[1]", R"({"agentHiddenFolders": "~/x"})"}) {
    const auto policy = policyOf(json);
    EXPECT_FALSE(policy.enabled) << json;
    EXPECT_EQ(policy.hiddenFolders, defaults) << json;
  }
}

TEST_F(AgentPolicyTest, ReadsTheSwitchAndTheFoldersAsStored) {
  home_.folder("real");
  home_.link("linked", home_ / "real");
  struct Row {
    std::string json;
    bool enabled;
    std::vector<std::string> hidden;
  };
  // A stored empty list stays empty instead of becoming the defaults. In the second row "YES"
  // counts as on, "~/Mail" expands under home, "relative" and 3 are dropped, and "/srv/../srv/a/"
  // becomes "/srv/a". The last row resolves a symbolic link to its target.
  const Row rows[] = {
      {R"({"allowAIAgents": true, "agentHiddenFolders": []})", true, {}},
      {R"({"allowAIAgents": "YES", "agentHiddenFolders": ["~/Mail", "relative", 3, "/srv/../srv/a/"]})",
       true,
       {home_ / "Mail", "/srv/a"}},
      {R"({"allowAIAgents": 0, "agentHiddenFolders": ["~/linked"]})", false, {home_ / "real"}},
  };
  for (const Row& row : rows) {
    const auto policy = policyOf(row.json);
    EXPECT_EQ(policy.enabled, row.enabled) << row.json;
    EXPECT_EQ(policy.hiddenFolders, row.hidden) << row.json;
  }
}

// The file is read again when it changed, and only then.
TEST_F(AgentPolicyTest, AReaderReadsTheFileAgainOnlyWhenItChanged) {
  AgentPolicyReader reader(platform::Defaults(home_ / "suite.json"));
  EXPECT_FALSE(reader.current().enabled);  // no file yet
  home_.write("suite.json", R"({"allowAIAgents": true, "agentHiddenFolders": ["/srv/a"]})");
  EXPECT_TRUE(reader.current().enabled);
  EXPECT_EQ(reader.current().hiddenFolders, std::vector<std::string>{"/srv/a"});
  home_.write("suite.json", R"({"allowAIAgents": false, "agentHiddenFolders": ["/srv/b", "/srv/c"]})");
  EXPECT_FALSE(reader.current().enabled);
  // The extra parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(reader.current().hiddenFolders, (std::vector<std::string>{"/srv/b", "/srv/c"}));
  // Removal counts as a change too: the same reader drops /srv/b and /srv/c and returns to the
  // defaults.
  std::filesystem::remove(home_ / "suite.json");
  EXPECT_EQ(reader.current().hiddenFolders, defaultHiddenFolders());
}

}  // namespace
}  // namespace sorvenix::daemon
