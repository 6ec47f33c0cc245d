// The agent service over a real plug-in host, through HostAgentPlugins:
// test-plugin answers the keyword "kw" (in the sandbox where the kernel
// allows, else built in), and the host's items, switches and names reach the
// agent's answers.
#include "sorvenixd/HostAgentPlugins.hpp"

#include <gtest/gtest.h>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/support/AppData.hpp"
#include "agent/AgentService.hpp"
#include "plugin-host/HostFixtures.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::daemon {
namespace {

using host::testing::HostTest;

const std::string id = "com.example.kw";
// Answers of kind "test"; stored items of a kind that is not personal and of
// one that is.
const std::string provides =
    R"(,"provides":[{"kind":"test","title":"Test","answers":true},)"
    R"({"kind":"note","title":"Notes","personal":false},{"kind":"secret","title":"Secrets","personal":true}])";

class HostAgentPluginsTest : public HostTest {
 protected:
  void SetUp() override {
    runnable(id, R"(,"query":{"modifier":"kw","timeoutMs":1000})" + provides);
    create();
  }

  // A service over an index of the root alone and the host.
  std::shared_ptr<agent::AgentService> service(std::vector<std::string> hidden = {}) {
    auto index = std::make_shared<core::FileIndex>("/");
    const agent::AgentService::Policy policy{true, std::move(hidden)};
    return std::make_shared<agent::AgentService>(
        "Sorvenix", [index] { return index; }, [] { return true; }, std::make_shared<HostAgentPlugins>(host_),
        [policy] { return policy; }, [](const std::string&) {});
  }

  static std::vector<std::string> pathsOf(const agent::AgentSearchResult& result) {
    std::vector<std::string> paths;
    for (const agent::AgentFile& file : result.items) paths.push_back(file.path + " " + file.kind);
    return paths;
  }
};

TEST_F(HostAgentPluginsTest, AKeywordQueryIsAnsweredByItsPlugin) {
  host_->setSettings({{"count", "3"}}, id);
  const auto agents = service();
  EXPECT_EQ(agents->status().modifiers, std::vector<std::string>{"kw"});

  const agent::AgentSearchResult answer = agents->search({"kw: tea", 2, 1}, std::nullopt);
  EXPECT_EQ(answer.total, 3);
  EXPECT_EQ(pathsOf(answer), (std::vector<std::string>{"answer://" + id + "/2 file", "answer://" + id + "/3 file"}));
  // Words before the keyword stay with the query, as the host routes them.
  EXPECT_EQ(agents->search({"green kw: tea"}, std::nullopt).total, 3);
}

TEST_F(HostAgentPluginsTest, APluginThatFailsOrIsTooSlowFailsTheSearchWithItsKeyword) {
  struct Row {
    host::PluginHost::SettingValues settings;
    std::int64_t code;
  };
  const Row rows[] = {
      {{{"hold", "tea"}}, kit::RPCError::timedOut().code()},  // past the manifest's 1 s
      {{{"exitAfter", "1"}}, kit::RPCError::closed().code()},
  };
  for (const Row& row : rows) {
    host_->stop(id);
    host_->setSettings(row.settings, id);
    try {
      service()->search({"kw: tea"}, std::nullopt);
      ADD_FAILURE() << "no failure for " << row.settings.begin()->first;
    } catch (const kit::RPCError& error) {
      EXPECT_EQ(error.code(), row.code);
      EXPECT_TRUE(error.message().starts_with("the kw: plugin failed: ")) << error.message();
    }
  }
}

TEST_F(HostAgentPluginsTest, AClientPluginWithoutFilesIsToldSoByName) {
  host_->setReadsFiles(id, false);
  const agent::AgentSearchResult answer = service()->search({"tea"}, id);
  EXPECT_TRUE(answer.items.empty());
  EXPECT_EQ(answer.note, "Files aren't among the sources of " + id +
                             ", which started this agent; the user can turn them on by taking " + id +
                             " out of \"filesOff\" in " + core::AppData::pluginsDirectory("Sorvenix") +
                             "/state.json.");
}

TEST_F(HostAgentPluginsTest, StoredItemsComeWithTheirKindAndPersonalOnesStayHidden) {
  kit::ItemsChangedParams published;
  published.upsert = {kit::Item{.id = "n1", .kind = "note", .title = "Tea note", .modified = 5},
                      kit::Item{.id = "s1", .kind = "secret", .title = "Tea secret"}};
  host_->itemsChanged(published, host_->plugins()->front().manifest);
  const std::string note = "item://" + id + "/n1", secret = "item://" + id + "/s1";
  host_->setSettings({{"count", "0"}, {"paths", note + "|" + secret}}, id);

  const agent::AgentSearchResult open = service()->search({"kw: tea"}, std::nullopt);
  EXPECT_EQ(pathsOf(open), (std::vector<std::string>{note + " note", secret + " secret"}));
  ASSERT_EQ(open.items.size(), 2u);
  EXPECT_EQ(open.items[0].title, "Tea note");
  EXPECT_EQ(open.items[0].modified, 5.0);

  // With folders hidden, items of a personal kind are not shown to agents
  // that no plug-in started.
  EXPECT_EQ(pathsOf(service({"/private"})->search({"kw: tea"}, std::nullopt)),
            std::vector<std::string>{note + " note"});
}

}  // namespace
}  // namespace sorvenix::daemon
