// The test plug-in as a separate process, spoken to as the host speaks to a
// plug-in: its settings, its standard error, and how it ends.
#include <gtest/gtest.h>

#include "PluginProcess.hpp"
#include "plugin-kit/JSONValue.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::kit {
namespace {

using testing::PluginProcess;
using namespace std::chrono_literals;

// The deadline makes a plug-in that hangs fail the test instead of blocking it. A query that gets
// no answer throws, which the exitAfter test relies on.
QueryResult query(PluginProcess& plugin, const std::string& text, std::int64_t limit) {
  return plugin.connection->request<QueryResult>("query", QueryParams{text, limit}, 20s);
}

TEST(TestPlugin, AnswersQueriesAndEndsWithItsInput) {
  PluginProcess plugin;
  // Settings are passed as strings, numbers and booleans included.
  const auto result = plugin.initialize({{"count", "3"}, {"stderr", "first\nsecond"}, {"ignoreShutdown", "true"}});
  EXPECT_EQ(result.capabilities, (std::vector<std::string>{"files.resync", "power.changed"}));
  const auto answer = query(plugin, "tea", 10);
  ASSERT_EQ(answer.items.size(), 3u);
  // Answers count from 1, so index 2 holds id "3" and the text "tea 3". With a count of 3, the
  // limit of 10 changes nothing, while the limit of 2 below cuts the list to two.
  EXPECT_EQ(answer.items[2], ResultItem::answerResult("3", "test", "tea 3"));
  EXPECT_EQ(query(plugin, "tea", 2).items.size(), 2u);

  // shutdown alone does not end it; the end of its input does, with 0.
  plugin.connection->request<JSONValue>("shutdown", NoParams{}, 20s);
  EXPECT_EQ(query(plugin, "x", 1).items.size(), 1u);
  plugin.connection->close();
  EXPECT_EQ(plugin.exitStatus(), 0);
  EXPECT_EQ(plugin.errorLines(), (std::vector<std::string>{"first", "second"}));
}

TEST(TestPlugin, ExitsAfterShutdownUnlessTold) {
  PluginProcess plugin;
  plugin.initialize({});
  // The connection stays open here, so it is the request that ends the process and not the end of
  // its input.
  plugin.connection->request<JSONValue>("shutdown", NoParams{}, 20s);
  EXPECT_EQ(plugin.exitStatus(), 0);
}

TEST(TestPlugin, HeldQueryEndsWhenCancelled) {
  PluginProcess plugin;
  plugin.initialize({{"hold", "wait"}});
  // The callback holds references to both locals. Waiting on the semaphore before reading outcome
  // ensures that it has been written.
  platform::Semaphore done;
  std::optional<Outcome> outcome;
  const auto id = plugin.connection->request("query", QueryParams{"wait", 5}, [&](Outcome o) {
    outcome = std::move(o);
    done.signal();
  });
  // Only a query whose text equals the "hold" setting is held, so "other" gets its answer while
  // "wait" is pending.
  EXPECT_EQ(query(plugin, "other", 1).items.size(), 1u);  // answered meanwhile
  plugin.connection->notify("$/cancel", CancelParams{id});
  ASSERT_TRUE(done.wait(20s));
  ASSERT_FALSE(outcome->isSuccess());
  // A cancelled query is still answered, with an error.
  EXPECT_EQ(outcome->error(), RPCError::cancelled());
}

TEST(TestPlugin, ExitAfterEndsTheProcessOnThatRequest) {
  PluginProcess plugin;
  plugin.initialize({{"exitAfter", "2"}});
  // The count covers queries and not the initialize request: "a" is the first and is answered, "b"
  // is the second and ends the process.
  EXPECT_EQ(query(plugin, "a", 1).items.size(), 1u);
  EXPECT_THROW(query(plugin, "b", 1), RPCError);  // closed: never answered
  EXPECT_EQ(plugin.exitStatus(), 2);
}

TEST(TestPlugin, IndexerTellsWhatItSaw) {
  PluginProcess plugin;
  plugin.initialize({{"indexer", "true"}});
  plugin.connection->notify("files.initial", NoParams{});
  plugin.connection->notify("files.changed", FilesChangedParams{{FileChange{"/a", FileChange::Kind::created},
                                                                 FileChange{"/b", FileChange::Kind::removed}}});
  plugin.connection->notify("files.resync", ResyncParams{"overflow"});
  std::string seen;
  // Notifications have no reply to wait for, so the text is polled until the line of the last one
  // shows up. The 2000 rounds with 5 ms pauses allow at least ten seconds.
  for (int i = 0; i < 2000 && !seen.ends_with("resync overflow\n"); ++i) {
    seen = plugin.connection->request<HostTextResult>("items.text", ItemParams{"any"}, 20s).text;
    if (!seen.ends_with("resync overflow\n")) std::this_thread::sleep_for(5ms);
  }
  // The two changes came in one notification, yet each has its own line, in the order sent.
  EXPECT_EQ(seen, "initial\nchanged created /a\nchanged removed /b\nresync overflow\n");
}

}  // namespace
}  // namespace sorvenix::kit
