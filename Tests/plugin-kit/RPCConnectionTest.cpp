#include "plugin-kit/RPCConnection.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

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

// Serves "ping", and "echo", which answers what its handler was given.
void serveBasics(RPCConnection& connection) {
  testing::servePing(connection);
  connection.onRequest("echo", [](std::optional<std::int64_t> id, Params params, Reply reply) {
    boost::json::object seen;
    seen["seenId"] = id ? boost::json::value(*id) : boost::json::value(nullptr);
    seen["params"] = params ? *params : boost::json::value("absent");
    reply(Outcome::success(boost::json::value(std::move(seen))));
  });
}

// A completion that keeps its outcome for the test thread.
struct Completed {
  platform::Semaphore done;
  std::mutex mutex;
  std::vector<Outcome> outcomes;
  std::vector<bool> onQueue;

  RPCConnection::Completion completion(RPCConnection& connection) {
    return [this, &connection](Outcome outcome) {
      {
        std::lock_guard lock(mutex);
        outcomes.push_back(std::move(outcome));
        onQueue.push_back(connection.queue().isCurrent());
      }
      done.signal();
    };
  }
  Outcome wait() {
    EXPECT_TRUE(done.wait(20s));
    std::lock_guard lock(mutex);
    return outcomes.back();
  }
};

TEST(RPCConnection, RequestsAreClassifiedAndAnsweredWithTheirIdAsReceived) {
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":"a","method":"x"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"method not found: x"}})"},
      {R"({"id":null,"method":"echo"})", R"({"jsonrpc":"2.0","id":null,"result":{"seenId":null,"params":"absent"}})"},
      {R"({"id":7.9,"method":"echo","params":null})",
       R"({"jsonrpc":"2.0","id":7.9,"result":{"seenId":7,"params":null}})"},
      {R"({"id":-7.9,"method":"echo","params":[]})",
       R"({"jsonrpc":"2.0","id":-7.9,"result":{"seenId":-7,"params":[]}})"},
      // Beyond int64: no id for the handler, the id echoed all the same.
      {R"({"id":1e30,"method":"echo","params":{}})",
       R"({"jsonrpc":"2.0","id":1e30,"result":{"seenId":null,"params":{}}})"},
      {R"({"id":18446744073709551615,"method":"echo"})",
       R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{"seenId":null,"params":"absent"}})"},
      {R"({"id":true,"method":"echo","params":5})",
       R"({"jsonrpc":"2.0","id":true,"result":{"seenId":null,"params":5}})"},
      {R"({"params":{"p":"a/b"},"method":"echo","id":3,"jsonrpc":"1.0"})",
       R"({"jsonrpc":"2.0","id":3,"result":{"seenId":3,"params":{"p":"a/b"}}})"},
      // As this system writes them: the version member first.
      {R"({"jsonrpc":"2.0","id":5,"method":"echo","params":{"a":[1,{"b":"\u00e9"}]}})",
       R"({"jsonrpc":"2.0","id":5,"result":{"seenId":5,"params":{"a":[1,{"b":"é"}]}}})"},
      {R"({"jsonrpc":"2.0","method":"echo","id":6,"jsonrpc":"2.0"})",
       R"({"jsonrpc":"2.0","id":6,"result":{"seenId":6,"params":"absent"}})"},
      // Registered only as a notification: a request for it has no handler.
      {R"({"id":4,"method":"note"})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: note"}})"},
  };
  PeerLink link;
  serveBasics(*link.connection);
  link.connection->onNotification("note", [](Params) {});
  link.connection->start();
  for (const auto& c : cases) {
    link.sendLine(c.line);
    EXPECT_EQ(link.nextMessage(), parsed(c.answer)) << c.line;
  }
  // A long line as this system writes it.
  const std::string text(6000, 'x');
  link.sendLine(R"({"jsonrpc":"2.0","id":8,"method":"echo","params":")" + text + "\"}");
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":8,"result":{"seenId":8,"params":")" + text + "\"}}"));
  // Slashes go out unescaped.
  link.sendLine(R"({"id":9,"method":"echo","params":"a/b"})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","id":9,"result":{"seenId":9,"params":"a/b"}})");
  // Numbers go back as they came: read exactly, written in their shortest form.
  link.sendLine(R"({"id":10,"method":"echo","params":[1027299646.6366861,5e-324,-0]})");
  EXPECT_EQ(link.nextLine(),
            R"({"jsonrpc":"2.0","id":10,"result":{"seenId":10,"params":[1027299646.6366861,5e-324,-0]}})");
}

TEST(RPCConnection, DroppedLinesLeaveNoTraceButTheNextLineIsServed) {
  const std::string dropped[] = {
      "not json",
      "[1,2]",  // a batch is no message
      "5",
      R"("a string")",
      R"({"id":1,"method":"ping"} trailing)",
      "{\"id\":1,\"method\":\"ping\",}",  // trailing comma
      "{\"id\":1,\"method\":\"ping\"/*c*/}",
      "\xEF\xBB\xBF{\"id\":1,\"method\":\"ping\"}",  // byte-order mark
      "{\"id\":1,\"method\":\"p\xFFing\"}",          // ill-formed UTF-8
      R"({"method":"echo"})",                        // a request method sent as a notification
      R"({"result":1})",                             // a response without id
      R"({"id":"1","result":1})",                    // nothing pending
      R"({"id":12345,"result":1})",
      "\r",
      // Broken after a leading version member.
      R"({"jsonrpc":"2.0",})",
      R"({"jsonrpc":"2.0",,"id":1,"method":"ping"})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping",})",
      R"({"jsonrpc":"2.0","id":1,"method":"ping"}])",
      R"({"jsonrpc":"2.0","id":1,"method":"ping")",
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[})",
      // A number no double holds, in a member kept or not: the one reader
      // refuses it, and a reply could not carry it.
      R"({"id":1,"method":"echo","params":[1e400]})",
      R"({"id":1e400,"method":"echo"})",
      R"({"jsonrpc":"2.0","id":1,"method":"echo","other":{"n":-1.7976931348623159e308}})",
  };
  PeerLink link;
  serveBasics(*link.connection);
  std::atomic<int> echoes{0};
  link.connection->onRequest("echo", [&](auto, Params, Reply reply) {
    ++echoes;
    reply(Outcome::success());
  });
  link.connection->start();
  for (const auto& line : dropped) {
    link.sendLine(line);
    link.sendLine(ping);
    EXPECT_EQ(link.nextMessage(), pongMessage) << line;
  }
  EXPECT_EQ(echoes, 0);
}

TEST(RPCConnection, NotificationsReachTheirHandlerWithTheirParamsInOrder) {
  PeerLink link;
  serveBasics(*link.connection);
  std::vector<std::string> seen;  // on the queue only
  link.connection->onNotification(
      "note", [&](Params params) { seen.push_back(params ? boost::json::serialize(*params) : "absent"); });
  link.connection->start();
  link.send("{\"method\":\"note\"}\n{\"method\":\"note\",\"params\":null}\n");
  link.sendLine(R"({"method":"note","params":{"n":[1,2]}})");
  link.sendLine(R"({"method":"unknown","params":1})");
  link.sendLine(ping);
  EXPECT_EQ(link.nextMessage(), pongMessage);
  link.connection->queue().sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"absent", "null", R"({"n":[1,2]})"}));
}

// Holds the connection's queue busy from construction until release(), so
// the reader cannot run what it reads itself and has to queue it.
class BusyQueue {
 public:
  explicit BusyQueue(RPCConnection& connection) {
    connection.queue().async([released = released_] { released->wait(); });
  }
  ~BusyQueue() { release(); }
  void release() {
    if (std::exchange(held_, false)) released_->signal();
  }

 private:
  std::shared_ptr<platform::Semaphore> released_ = std::make_shared<platform::Semaphore>();
  bool held_ = true;
};

// Lets the test know when the reader has taken a line: the trace of a line
// read runs on the reader thread as it goes through the read's lines.
class ReadWatch {
 public:
  explicit ReadWatch(RPCConnection& connection) {
    connection.setTrace([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      if (!awaited_.empty() && line == "\xE2\x86\x90 " + awaited_) {
        awaited_.clear();
        seen_.signal();
      }
    });
  }
  // Sends bytes whose last line is `last` and waits until the reader has
  // taken it, so that what is sent next comes in a read of its own.
  void sendAndWait(PeerLink& link, std::string_view bytes, const std::string& last) {
    {
      std::lock_guard lock(mutex_);
      awaited_ = last;
    }
    link.send(bytes);
    EXPECT_TRUE(seen_.wait(20s)) << last;
  }

 private:
  std::mutex mutex_;
  std::string awaited_;  // guarded by mutex_
  platform::Semaphore seen_;
};

TEST(RPCConnection, MessagesReadWhileTheQueueIsBusyRunInArrivalOrderAcrossReads) {
  PeerLink link;
  std::vector<std::string> seen;  // on the queue only
  link.connection->onNotification("note", [&](Params params) { seen.push_back(boost::json::serialize(*params)); });
  link.connection->onRequest("ask", [&](auto, Params, Reply reply) {
    seen.push_back("ask");
    reply(Outcome::success(boost::json::value("answer")));
  });
  ReadWatch watch(*link.connection);
  link.connection->start();
  const std::int64_t id = link.connection->request(
      "m", std::nullopt, [&](Outcome outcome) { seen.push_back(outcome.isSuccess() ? "response" : "failed"); });
  link.nextMessage();

  BusyQueue busy(*link.connection);
  const std::string response = R"({"id":)" + std::to_string(id) + R"(,"result":1})";
  const std::string ask = R"({"id":"a","method":"ask"})";
  watch.sendAndWait(link, "{\"method\":\"note\",\"params\":1}\n{\"method\":\"note\",\"params\":2}\n",
                    "{\"method\":\"note\",\"params\":2}");
  watch.sendAndWait(link, response + "\n", response);
  watch.sendAndWait(link, "{\"method\":\"note\",\"params\":3}\n" + ask + "\n", ask);
  busy.release();
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":"a","result":"answer"})"));
  link.connection->queue().sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "response", "3", "ask"}));
}

// What was read with the line that closes the connection was taken before
// the close: it still reaches its handlers, in order, and the close's own
// work (failing what is pending, onClose) comes after it.
TEST(RPCConnection, AHandlerThatClosesLetsTheRestOfItsReadRunFirst) {
  for (const bool queueBusy : {false, true}) {
    SCOPED_TRACE(queueBusy ? "queue busy" : "queue idle");
    PeerLink link;
    std::vector<std::string> seen;  // on the queue only
    platform::Semaphore closed;
    link.connection->onNotification("note", [&](Params params) { seen.push_back(boost::json::serialize(*params)); });
    link.connection->onNotification("close", [&](Params) {
      seen.push_back("close");
      link.connection->close();
    });
    link.connection->onRequest("ask", [&](auto, Params, Reply reply) {
      seen.push_back("ask");
      reply(Outcome::success());
    });
    link.connection->setOnClose([&] {
      seen.push_back("onClose");
      closed.signal();
    });
    ReadWatch watch(*link.connection);
    link.connection->start();
    link.connection->request("m", std::nullopt, [&](Outcome outcome) {
      seen.push_back(outcome.isSuccess() ? "response" : "pending failed");
    });
    link.nextMessage();

    std::optional<BusyQueue> busy;
    if (queueBusy) busy.emplace(*link.connection);
    const std::string ask = R"({"id":1,"method":"ask"})";
    watch.sendAndWait(
        link,
        "{\"method\":\"note\",\"params\":1}\n{\"method\":\"close\"}\n{\"method\":\"note\",\"params\":3}\n" + ask + "\n",
        ask);
    busy.reset();
    ASSERT_TRUE(closed.wait(20s));
    link.connection->queue().sync([] {});
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "close", "3", "ask", "pending failed", "onClose"}));
    EXPECT_TRUE(link.outputEnded());
  }
}

// A close() made elsewhere while a read is parsed, after a response in it
// took its request, must not let onClose run before that completion; the
// read's later messages may come after it, as those read after a close do.
TEST(RPCConnection, ACompletionReadBeforeACloseElsewhereRunsBeforeOnClose) {
  PeerLink link;
  std::vector<std::string> seen;  // on the queue only
  platform::Semaphore noteHandled;
  link.connection->onNotification("note", [&](Params) {
    seen.push_back("note");
    noteHandled.signal();
  });
  link.connection->setOnClose([&] { seen.push_back("onClose"); });
  const std::string note = R"({"method":"note"})";
  platform::Semaphore noteRead;
  // The trace of a line read runs on the reader thread, in the middle of
  // its read: here it stands for another thread that closes just then.
  link.connection->setTrace([&](std::string_view line) {
    if (line != "\xE2\x86\x90 " + note) return;
    link.connection->close();
    noteRead.signal();
  });
  link.connection->start();
  const std::int64_t answered = link.connection->request(
      "a", std::nullopt, [&](Outcome outcome) { seen.push_back(outcome.isSuccess() ? "a answered" : "a failed"); });
  link.connection->request("b", std::nullopt,
                           [&](Outcome outcome) { seen.push_back(outcome.isSuccess() ? "b answered" : "b failed"); });
  link.nextMessage();
  link.nextMessage();

  std::optional<BusyQueue> busy(std::in_place, *link.connection);
  link.send(R"({"id":)" + std::to_string(answered) + R"(,"result":1})" + "\n" + note + "\n");
  ASSERT_TRUE(noteRead.wait(20s));
  busy.reset();
  link.endInput();
  EXPECT_TRUE(link.outputEnded());
  // The reader may hand the note on only after the close has run its
  // course: wait for it rather than for the queue.
  ASSERT_TRUE(noteHandled.wait(20s));
  link.connection->queue().sync([] {});
  EXPECT_EQ(seen, (std::vector<std::string>{"a answered", "b failed", "onClose", "note"}));
}

TEST(RPCConnection, ResponsesCompleteTheirRequestByNumericId) {
  struct Case {
    const char* response;  // $ stands for the request's id
    bool success;
    const char* result;  // success: the result's text, "" for none
    std::int64_t code;   // failure
    const char* message;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":$,"result":{"a":[1,"x"]}})", true, R"({"a":[1,"x"]})", 0, ""},
      {R"({"id":$,"result":null})", true, "", 0, ""},
      {R"({"id":$})", true, "", 0, ""},
      {R"({"id":$.0,"result":2})", true, "2", 0, ""},
      {R"({"id":$,"method":5,"result":3})", true, "3", 0, ""},
      {R"({"id":$,"error":"ignored"})", true, "", 0, ""},
      {R"({"id":$,"error":{}})", false, "", -32603, "error"},
      {R"({"id":$,"error":{"code":7,"message":"m","data":[1]}})", false, "", 7, "m"},
      {R"({"id":$,"error":{"code":"7","message":5}})", false, "", -32603, "error"},
      {R"({"id":$,"error":{"code":-32001.5,"message":"late"}})", false, "", -32001, "late"},
  };
  PeerLink link;
  link.connection->start();
  for (const auto& c : cases) {
    Completed completed;
    const std::int64_t id = link.connection->request("m", std::nullopt, completed.completion(*link.connection));
    EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"m"})"));
    std::string response = c.response;
    response.replace(response.find('$'), 1, std::to_string(id));
    // A string id never matches, even the pending one's digits.
    link.sendLine(R"({"id":")" + std::to_string(id) + R"(","result":"wrong"})");
    link.sendLine(response);
    const Outcome outcome = completed.wait();
    ASSERT_EQ(outcome.isSuccess(), c.success) << c.response;
    if (c.success) {
      EXPECT_EQ(outcome.result() ? boost::json::serialize(*outcome.result()) : "", c.result) << c.response;
    } else {
      EXPECT_EQ(outcome.error().code(), c.code) << c.response;
      EXPECT_EQ(outcome.error().message(), c.message) << c.response;
      EXPECT_FALSE(outcome.error().data()) << c.response;
    }
    EXPECT_TRUE(completed.onQueue.back());
  }
}

TEST(RPCConnection, RepliesCarryResultsErrorsAndDataOnlyWhenTheyAreJSON) {
  struct Case {
    Outcome outcome;
    const char* answer;
  };
  RPCError withData = RPCError::denied("x");
  withData.setData(R"({"why":"scope"})");
  RPCError badData = RPCError::internalError("y");
  badData.setData("{not json");
  const Case cases[] = {
      {Outcome::successText(R"({"k":"v"})"), R"({"jsonrpc":"2.0","id":1,"result":{"k":"v"}})"},
      {Outcome::successText("42"), R"({"jsonrpc":"2.0","id":1,"result":42})"},
      {Outcome::successText("not json"), R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {Outcome::success(), R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {Outcome::success(boost::json::value(std::numeric_limits<double>::infinity())),
       R"({"jsonrpc":"2.0","id":1,"result":null})"},
      {Outcome::failure(withData),
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32003,"message":"denied: x","data":{"why":"scope"}}})"},
      {Outcome::failure(badData), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"y"}})"},
  };
  for (const auto& c : cases) {
    PeerLink link;
    link.connection->onRequest("m", [&](auto, Params, Reply reply) { reply(c.outcome); });
    link.connection->start();
    link.sendLine(R"({"id":1,"method":"m"})");
    EXPECT_EQ(link.nextMessage(), parsed(c.answer)) << c.answer;
  }
}

TEST(RPCConnection, HandlersThatThrowAnswerWithTheError) {
  struct Params2 {
    std::string text;
    std::int64_t limit = 0;
    static constexpr auto jsonFields() {
      return std::tuple{field("text", &Params2::text), field("limit", &Params2::limit)};
    }
  };
  PeerLink link;
  link.connection->onRequest("decode", [](auto, Params params, Reply reply) {
    const auto decoded = decode<Params2>(params);
    reply.success(decoded);
  });
  link.connection->onRequest("fail", [](auto, Params, Reply) { throw std::runtime_error("disk on fire"); });
  link.connection->start();
  link.sendLine(R"({"id":1,"method":"decode","params":{"text":"a/b","limit":5.0,"debug":true}})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","id":1,"result":{"text":"a/b","limit":5}})");
  link.sendLine(R"({"id":2,"method":"decode","params":{"limit":3}})");
  EXPECT_EQ(
      link.nextMessage(),
      parsed(
          R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"invalid params: text: expected a string, found nothing"}})"));
  link.sendLine(R"({"id":3,"method":"decode"})");
  EXPECT_EQ(
      link.nextMessage(),
      parsed(
          R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: expected an object, found null"}})"));
  link.sendLine(R"({"id":4,"method":"fail"})");
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"disk on fire"}})"));
}

TEST(RPCConnection, ParamsThatCannotBeEncodedAreLeftOut) {
  struct Score {
    double score = 0;
    static constexpr auto jsonFields() { return std::tuple{field("score", &Score::score)}; }
  };
  PeerLink link;
  link.connection->notify("n", Score{std::nan("")});
  link.connection->notify("n", Score{0.1});
  link.connection->notify("n", std::optional<Score>());
  link.connection->notify("n", NoParams{});
  link.connection->notify("n", JSONValue(parsed(R"({"a":[1,2.5,true,null,"x"]})")));
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","method":"n"})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","method":"n","params":{"score":0.1}})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","method":"n"})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","method":"n","params":{}})");
  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","method":"n","params":{"a":[1,2.5,true,null,"x"]}})");
}

TEST(RPCConnection, AReplyIsWrittenOnceWhenTwoThreadsAnswer) {
  PeerLink link;
  serveBasics(*link.connection);
  link.connection->onRequest("race", [](auto, Params, Reply reply) {
    std::thread a([reply] { reply(Outcome::successText("1")); });
    std::thread b([reply] { reply(Outcome::successText("2")); });
    a.join();
    b.join();
    EXPECT_TRUE(reply.replied());
  });
  link.connection->start();
  for (int i = 0; i < 20; ++i) {
    link.sendLine(R"({"id":"r","method":"race"})");
    link.sendLine(ping);
    const auto answer = link.nextMessage();
    EXPECT_TRUE(answer == parsed(R"({"jsonrpc":"2.0","id":"r","result":1})") ||
                answer == parsed(R"({"jsonrpc":"2.0","id":"r","result":2})"));
    EXPECT_EQ(link.nextMessage(), pongMessage);
  }
}

TEST(RPCConnection, ATimedOutRequestIgnoresItsLateResponse) {
  PeerLink link;
  link.connection->start();
  Completed completed;
  const auto id = link.connection->request("slow", std::nullopt, completed.completion(*link.connection), 0.05s);
  link.nextLine();
  const Outcome outcome = completed.wait();
  EXPECT_EQ(outcome.error(), RPCError::timedOut());
  link.sendLine(R"({"id":)" + std::to_string(id) + R"(,"result":1})");

  // A zero timeout fires as soon as the queue gets to it.
  Completed zero;
  link.connection->request("zero", std::nullopt, zero.completion(*link.connection), 0s);
  EXPECT_EQ(zero.wait().error(), RPCError::timedOut());

  // An answered request never times out later.
  Completed answered;
  const auto quick = link.connection->request("quick", std::nullopt, answered.completion(*link.connection), 0.2s);
  link.sendLine(R"({"id":)" + std::to_string(quick) + R"(,"result":"ok"})");
  EXPECT_TRUE(answered.wait().isSuccess());
  std::this_thread::sleep_for(300ms);  // past the timeout: nothing more may arrive
  link.connection->queue().sync([] {});
  EXPECT_EQ(completed.outcomes.size() + answered.outcomes.size(), 2u);
}

TEST(RPCConnection, CloseFailsPendingRequestsOnceAndCallsOnCloseOnce) {
  PeerLink link;
  std::atomic<int> onCloseCalls{0};
  platform::Semaphore closed;
  link.connection->setOnClose([&] {
    ++onCloseCalls;
    closed.signal();
  });
  std::vector<std::string> traced;
  std::mutex traceMutex;
  link.connection->setTrace([&](std::string_view line) {
    std::lock_guard lock(traceMutex);
    traced.emplace_back(line);
  });
  link.connection->start();
  Completed pending;
  EXPECT_EQ(link.connection->request("a", std::nullopt, pending.completion(*link.connection)), 1);
  link.connection->close();
  link.connection->close();
  link.endInput();
  EXPECT_EQ(pending.wait().error(), RPCError::closed());
  ASSERT_TRUE(closed.wait(20s));

  // After close: requests fail on the queue, unwritten and untraced, and use up their id.
  Completed after;
  EXPECT_EQ(link.connection->request("b", std::nullopt, after.completion(*link.connection)), 2);
  EXPECT_EQ(after.wait().error(), RPCError::closed());
  EXPECT_TRUE(after.onQueue.back());
  EXPECT_EQ(link.connection->request("c", std::nullopt, after.completion(*link.connection)), 3);
  link.connection->notify("late", std::nullopt);

  EXPECT_EQ(link.nextLine(), R"({"jsonrpc":"2.0","id":1,"method":"a"})");
  EXPECT_TRUE(link.outputEnded());
  link.connection->queue().sync([] {});
  EXPECT_EQ(onCloseCalls, 1);
  EXPECT_EQ(pending.outcomes.size(), 1u);
  std::lock_guard lock(traceMutex);
  EXPECT_EQ(traced, (std::vector<std::string>{"\xE2\x86\x92 {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"a\"}",
                                              "\xE2\x86\x92 {\"jsonrpc\":\"2.0\",\"method\":\"late\"}"}));
}

TEST(RPCConnection, EndOfInputDropsTheUnterminatedTailAndCloses) {
  PeerLink link;
  std::vector<std::string> traced;
  std::mutex traceMutex;
  link.connection->setTrace([&](std::string_view line) {
    std::lock_guard lock(traceMutex);
    if (line.starts_with("\xE2\x86\x90")) traced.emplace_back(line);  // lines read only
  });
  platform::Semaphore closed;
  link.connection->setOnClose([&] { closed.signal(); });
  serveBasics(*link.connection);
  link.connection->start();
  // Split over several writes, a line is served once its line feed came.
  link.send(R"({"id":"ping",)");
  link.send("\"method\":\"pi");
  link.send("ng\"}\n\n\xFF\n");
  EXPECT_EQ(link.nextMessage(), pongMessage);
  link.send(R"({"id":2,"method":"ping"})");  // no line feed
  link.endInput();
  ASSERT_TRUE(closed.wait(20s));
  EXPECT_TRUE(link.outputEnded());
  std::lock_guard lock(traceMutex);
  // Every non-empty line, also a dropped one; not the unterminated tail.
  EXPECT_EQ(traced, (std::vector<std::string>{"\xE2\x86\x90 {\"id\":\"ping\",\"method\":\"ping\"}",
                                              "\xE2\x86\x90 \xEF\xBF\xBD"}));
}

// A caller files what the peer's notifications about a request need in
// beforeSend; a notification can follow the request line at once, so the
// hook must run before the line is written, and before any completion.
TEST(RPCConnection, BeforeSendRunsWithTheIdBeforeTheLineAndBeforeTheCompletion) {
  PeerLink link;
  std::mutex mutex;
  std::vector<std::string> events;  // traced lines, hook calls and completions, in order
  const auto note = [&](std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  };
  link.connection->setTrace([&](std::string_view line) {
    if (line.starts_with("\xE2\x86\x92")) note("written");
  });
  link.connection->start();
  std::int64_t hooked = 0;
  Completed open;
  const std::int64_t id = link.connection->request("m", std::nullopt, open.completion(*link.connection), std::nullopt,
                                                   [&](std::int64_t given) {
                                                     hooked = given;
                                                     note("hook");
                                                   });
  EXPECT_EQ(hooked, id);
  EXPECT_EQ(link.nextMessage(), parsed(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"m"})"));
  link.sendLine(R"({"id":)" + std::to_string(id) + R"(,"result":1})");
  EXPECT_TRUE(open.wait().isSuccess());

  // Closed: nothing is written, and the hook still runs before the failure.
  link.connection->close();
  Completed closed;
  link.connection->request(
      "m", std::nullopt,
      [&](Outcome outcome) {
        note("completed");
        closed.completion (*link.connection)(std::move(outcome));
      },
      std::nullopt, [&](std::int64_t) { note("hook"); });
  EXPECT_EQ(closed.wait().error(), RPCError::closed());
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"hook", "written", "hook", "completed"}));
}

TEST(RPCConnection, BlockingRequestReturnsTheDecodedResultOrThrows) {
  struct Sum {
    std::int64_t total = 0;
    static constexpr auto jsonFields() { return std::tuple{field("total", &Sum::total)}; }
  };
  PeerLink link;
  link.connection->start();
  std::thread peer([&] {
    for (const char* answer : {R"({"total":12})", R"({"total":1.5})"}) {
      const auto request = link.nextMessage();
      link.sendLine(R"({"id":)" + boost::json::serialize(request.at("id")) + R"(,"result":)" + answer + "}");
    }
    const auto request = link.nextMessage();
    link.sendLine(R"({"id":)" + boost::json::serialize(request.at("id")) +
                  R"(,"error":{"code":-32003,"message":"denied: no"}})");
  });
  EXPECT_EQ((link.connection->request<Sum>("sum", NoParams{}).total), 12);
  EXPECT_THROW(link.connection->request<Sum>("sum", NoParams{}), RPCError);
  try {
    link.connection->request<Sum>("sum", NoParams{});
    ADD_FAILURE();
  } catch (const RPCError& error) {
    EXPECT_EQ(error, RPCError::denied("no"));
  }
  peer.join();
}

TEST(RPCConnectionDeathTest, ABlockingRequestOnItsOwnQueueStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PeerLink link;
        link.connection->queue().sync([&] { link.connection->request<NoParams>("x", NoParams{}); });
      },
      "waits on queue sorvenix.rpc.test from that queue");
}

}  // namespace
}  // namespace sorvenix::kit
