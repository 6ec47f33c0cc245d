// What one plug-in can take from agents through the daemon's real host: a
// plug-in that never answers holds no thread per agent call, and a plug-in
// that floods the text helper with a document that stalls it does not hold
// up an agent's text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/OwnProcess.hpp"
#include "agent/AgentService.hpp"
#include "agent/AgentSocketClient.hpp"
#include "agent/AgentSocketServer.hpp"
#include "plugin-host/HostFixtures.hpp"
#include "plugin-host/TextExtraction/TextHelper.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"
#include "sorvenixd/HostAgentPlugins.hpp"
#include "text-helper/ImporterBundles.hpp"

namespace sorvenix::daemon {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class AgentFairnessTest : public host::testing::HostTest {
 protected:
  // A service over an index of the root alone and the host.
  std::shared_ptr<agent::AgentService> service() {
    auto index = std::make_shared<core::FileIndex>("/");
    return std::make_shared<agent::AgentService>(
        "Sorvenix", [index] { return index; }, [] { return true; }, std::make_shared<HostAgentPlugins>(host_),
        [] { return agent::AgentService::Policy{true, {}}; }, [](const std::string&) {});
  }
};

TEST_F(AgentFairnessTest, AHungPluginHoldsNoThreadPerCallAndTheIndexAnswersMeanwhile) {
  const std::string id = "com.example.hang";
  // Far longer than an agent waits: the host cuts it to its own longest.
  runnable(id, R"(,"query":{"modifier":"hang","timeoutMs":600000})");
  create();
  host_->longestQueryTimeout = 8;
  host_->setSettings({{"hold", "tea"}}, id);
  const auto agents = service();
  const auto server = agent::AgentSocketServer::make(folder_ / "agent.sock",
                                                     [agents](kit::RPCConnection& c) { agents->serve(c); });
  const auto calls = agent::AgentSocketClient::connect(server->path());
  const auto other = agent::AgentSocketClient::connect(server->path());
  ASSERT_TRUE(calls && other);
  const auto search = [](kit::RPCConnection& connection, const std::string& query) {
    return connection.request<agent::AgentSearchResult>(agent::AgentProtocol::search,
                                                        agent::AgentSearchParams{query}, 20s);
  };
  EXPECT_EQ(search(*other, "report").total, 0);
  const int before = sorvenix::testing::threadCount();

  const auto sent = Clock::now();
  constexpr int callCount = 150;  // more than a pool's threads
  std::atomic<int> timedOut{0}, ended{0};
  for (int n = 0; n < callCount; ++n) {
    calls->request(agent::AgentProtocol::search, agent::AgentSearchParams{"hang: tea"},
                   [&](const kit::Outcome& outcome) {
                     if (!outcome.isSuccess() && outcome.error().code() == kit::RPCError::timedOut().code() &&
                         outcome.error().message() == "the hang: plugin failed: timed out") {
                       ++timedOut;
                     }
                     ++ended;
                   });
  }
  // Past the pools' idle time, so what is left are the threads that wait.
  std::this_thread::sleep_until(sent + 6s);
  ASSERT_EQ(ended.load(), 0) << "the plug-in answered";
  EXPECT_LT(sorvenix::testing::threadCount(), before + 20) << "threads held for waiting calls";
  const auto asked = Clock::now();
  EXPECT_EQ(search(*other, "report").total, 0);
  EXPECT_LT(Clock::now() - asked, 3s) << "the index search waited for the plug-in's calls";

  for (int tries = 0; tries < 2000 && ended.load() < callCount; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(timedOut.load(), callCount);
  EXPECT_LT(Clock::now() - sent, 30s) << "the manifest's time-out was not cut";
}

TEST_F(AgentFairnessTest, APluginFloodingTheTextHelperDoesNotHoldUpAnAgentsText) {
  // Importers that stall on OpenDocument text and read HTML, for both of the
  // text helper's programs, which start below.
  const std::string importers = folder_ / "importers";
  texthelper::testing::copyBuiltinImporter("HTML", importers, "HTML");
  texthelper::testing::writeImporter(importers, "Stalling", {"application/vnd.oasis.opendocument.text"},
                                     "TestHangingFactory");
  env_.set("SORVENIX_IMPORTERS", importers);
  const std::string docs = host::PluginFileAccess::resolvePath(folder_.folder("docs"));
  sorvenix::testing::writeOdt(docs + "/slow.odt", {"never read"});
  const std::string small = folder_.write("docs/note.html", "<p>a short note</p>");
  const std::string warm = folder_.write("docs/warm.html", "<p>warm</p>");

  const std::string id = "com.example.reader";
  runnable(id, R"(,"query":{"modifier":"rd","timeoutMs":1000},"access":{"read":[")" + docs + R"("],"text":true})");
  create();
  host_->setSettings({{"readText", docs + "/slow.odt"}}, id);
  host::TextHelper* const plugins = host::TextHelper::bundled(host::TextHelper::Lane::plugins);
  ASSERT_NE(plugins, nullptr);
  plugins->setTimeout(4s);
  const auto agents = service();
  ASSERT_EQ(agents->text({warm}, std::nullopt).text, "warm") << "the agents' program runs";

  const auto process = host::testing::running(*host_, installed(id));
  ASSERT_TRUE(process);
  std::atomic<bool> flooded{false};
  process->connection()->request(kit::PluginProtocol::query, kit::QueryParams{.text = "read 3", .limit = 10},
                                 [&flooded](const kit::Outcome&) { flooded = true; }, kit::RPCConnection::Seconds(60));
  std::this_thread::sleep_for(1500ms);  // the first document has stalled the plug-ins' program by now

  const auto asked = Clock::now();
  EXPECT_EQ(agents->text({small}, std::nullopt).text, "a short note");
  EXPECT_LT(Clock::now() - asked, 1s) << "the agent's text waited behind the plug-in's";
  EXPECT_FALSE(flooded.load()) << "the flood was over before the agent asked";
}

}  // namespace
}  // namespace sorvenix::daemon
