// Peers outside our control: one that stops reading, over-long lines and
// deep nesting. None of them may stall, crash or grow the connection
// without bound.
#include "plugin-kit/RPCConnection.hpp"

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>

#include "PeerLink.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/JSONValue.hpp"

namespace sorvenix::kit {
namespace {

using namespace std::chrono_literals;
using testing::parsed;
using testing::PeerLink;

using testing::ping;
const boost::json::value pong = parsed(testing::pong);

using testing::servePing;

TEST(HostilePeer, APeerThatStopsReadingGetsItsConnectionClosedAtTheBound) {
  PeerLink link;
  servePing(*link.connection);
  platform::Semaphore noted;
  link.connection->onNotification("note", [&](Params) { noted.signal(); });
  platform::Semaphore closed;
  link.connection->setOnClose([&] { closed.signal(); });
  link.connection->start();

  platform::Semaphore failed;
  std::optional<Outcome> outcome;
  link.connection->request("wait", std::nullopt, [&](Outcome o) {
    outcome = std::move(o);
    failed.signal();
  });
  // 100 MB to a peer that reads nothing: every call returns, and past 64 MiB
  // waiting the connection closes itself.
  const JSONValue chunk(boost::json::value(std::string(10'000, 'x')));
  for (int i = 0; i < 10'000; ++i) link.connection->notify("bulk", chunk);
  ASSERT_TRUE(failed.wait(60s));
  EXPECT_EQ(outcome->error(), RPCError::closed());
  ASSERT_TRUE(closed.wait(60s));

  // The reader still serves the peer's messages; answers are dropped.
  link.sendLine(R"({"method":"note"})");
  EXPECT_TRUE(noted.wait(20s));
  // The output was closed: the peer reads what got through, then the end.
  std::size_t received = 0;
  while (auto next = link.nextLine()) received += next->size() + 1;
  EXPECT_LE(received, std::size_t(70) << 20);
}

TEST(HostilePeer, APeerThatHasGoneMakesWritesFailQuietly) {
  PeerLink link;
  servePing(*link.connection);
  link.connection->start();
  link.stopReading();
  for (int i = 0; i < 1000; ++i) link.connection->notify("n", NoParams{});
  // Still serving what the peer sends; the process lives on.
  platform::Semaphore answered;
  link.connection->onRequest("q", [&](auto, Params, Reply reply) {
    reply(Outcome::success());
    answered.signal();
  });
  link.sendLine(R"({"id":1,"method":"q"})");
  EXPECT_TRUE(answered.wait(20s));
}

TEST(HostilePeer, OverlongAndDeeplyNestedLinesAreDroppedAndTheNextLineServed) {
  RPCConnection::Options options;
  options.maxLineBytes = 1 << 20;
  PeerLink link(options);
  servePing(*link.connection);
  link.connection->onRequest("echo", [](auto, Params params, Reply reply) { reply(Outcome::success(params)); });
  link.connection->start();

  const std::string tenMB = R"({"id":1,"method":"echo","params":")" + std::string(10 << 20, 'x') + "\"}";
  std::string deepArrays(100'000, '[');
  deepArrays += std::string(100'000, ']');
  std::string deepObjects;
  for (int i = 0; i < 100'000; ++i) deepObjects += "{\"a\":";
  deepObjects += "1" + std::string(100'000, '}');
  const std::string deepParams = R"({"id":2,"method":"echo","params":)" + deepArrays + "}";
  for (const std::string* line : std::initializer_list<const std::string*>{&tenMB, &deepArrays, &deepObjects, &deepParams}) {
    link.sendLine(*line);
    link.sendLine(ping);
    EXPECT_EQ(link.nextMessage(), pong) << line->substr(0, 40);
  }
  // Within the limits, big and deep messages are served.
  const std::string big(900'000, 'y');
  link.sendLine(R"({"id":3,"method":"echo","params":")" + big + "\"}");
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":3,"result":")" + big + "\"}"));
  std::string deep(254, '[');
  deep += std::string(254, ']');
  link.sendLine(R"({"id":4,"method":"echo","params":)" + deep + "}");
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":4,"result":)" + deep + "}"));
}

}  // namespace
}  // namespace sorvenix::kit
