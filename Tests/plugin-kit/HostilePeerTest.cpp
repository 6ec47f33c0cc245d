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
using testing::pongMessage;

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
  for (const std::string* line :
       std::initializer_list<const std::string*>{&tenMB, &deepArrays, &deepObjects, &deepParams}) {
    link.sendLine(*line);
    link.sendLine(ping);
    EXPECT_EQ(link.nextMessage(), pongMessage) << line->substr(0, 40);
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

TEST(HostilePeer, AMessageLongerThanThePeerReadsFailsAloneAndTheConnectionGoesOn) {
  RPCConnection::Options options;
  options.maxMessageBytes = 1000;
  // Below one message: a bound on a peer that does not read, never on one
  // message alone.
  options.maxQueuedBytes = 100;
  PeerLink link(options);
  servePing(*link.connection);
  const std::string big(2000, 'x');
  link.connection->onRequest("big",
                             [&](auto, Params, Reply reply) { reply(Outcome::success(boost::json::value(big))); });
  platform::Semaphore closed;
  link.connection->setOnClose([&] { closed.signal(); });
  link.connection->start();

  // An answer too long for the peer: the request gets an error instead.
  link.sendLine(R"({"jsonrpc":"2.0","id":"a","method":"big"})");
  const boost::json::value answer = link.nextMessage();
  EXPECT_EQ(answer.at("id"), "a");
  EXPECT_EQ(answer.at("error").at("code"), -32603);
  EXPECT_EQ(answer.at("error").at("message"),
            "message too large: 2039 bytes, more than the peer reads in one line (1000)");

  // A request too long: it fails alone, on the queue, and nothing is written.
  platform::Semaphore failed;
  std::optional<Outcome> outcome;
  bool onQueue = false;
  link.connection->request("echo", JSONValue(boost::json::value(big)), [&](Outcome o) {
    onQueue = link.connection->queue().isCurrent();
    outcome = std::move(o);
    failed.signal();
  });
  ASSERT_TRUE(failed.wait(20s));
  EXPECT_TRUE(onQueue);
  ASSERT_FALSE(outcome->isSuccess());
  EXPECT_EQ(outcome->error().code(), -32603);
  EXPECT_TRUE(outcome->error().message().starts_with("message too large: "));

  // A notification too long is dropped; what follows it arrives.
  link.connection->notify("note", JSONValue(boost::json::value(big)));
  link.connection->notify("note", JSONValue(boost::json::value("small")));
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","method":"note","params":"small"})"));

  // A message within the limit but beyond the queue's bound still goes out
  // (a notification always waits in the queue for a moment).
  const boost::json::value fits(std::string(900, 'y'));
  link.connection->notify("note", JSONValue(fits));
  EXPECT_EQ(link.nextMessage().at("params"), fits);
  link.sendLine(ping);
  EXPECT_EQ(link.nextMessage(), pongMessage);
  EXPECT_FALSE(closed.wait(0s));
}

}  // namespace
}  // namespace sorvenix::kit
