// Launched programs as the plug-in sees them (late observers, replacing
// callbacks, the JSON-RPC bridge) and action runs.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "PeerLink.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/plugin/ActionRun.hpp"
#include "plugin-kit/plugin/LaunchedProcess.hpp"

namespace sorvenix::kit {
namespace {

using testing::parsed;
using testing::PeerLink;

// A LaunchedProcess with handle 5 on the connection of a PeerLink, so a test can play both the
// program and the host. The link comes first because members are initialised in the order they are
// declared and the process takes its connection.
struct ProcessOverPipes {
  PeerLink link;
  std::shared_ptr<LaunchedProcess> process =
      std::make_shared<LaunchedProcess>(ProcessStartResult{5, "/bin/tool", "/cwd"}, link.connection);
  std::vector<std::string> seen;  // lines, and "exit N"
  std::mutex lock;

  // The tag tells several observers apart in one list. The callback keeps a pointer to this
  // fixture, which therefore has to outlive the process's use of it.
  LaunchedProcess::LineCallback lines(std::string tag = "") {
    return [this, tag](const std::string& line) {
      std::lock_guard guard(lock);
      seen.push_back(tag + line);
    };
  }
  LaunchedProcess::ExitCallback exits(std::string tag = "") {
    return [this, tag](std::int32_t status) {
      std::lock_guard guard(lock);
      seen.push_back(tag + "exit " + std::to_string(status));
    };
  }
};

TEST(LaunchedProcess, LateObserverSeesEverythingInOrder) {
  ProcessOverPipes p;
  p.process->deliver({"a", "b"});
  p.process->deliver({"c"});
  p.process->recordExit(3);
  // The check follows at once and without the lock, so the kept lines and the exit have to be told
  // before observe returns.
  p.process->observe(p.lines(), p.exits());
  EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "c", "exit 3"}));
}

TEST(LaunchedProcess, LiveLinesWaitForTheReplay) {
  ProcessOverPipes p;
  p.process->deliver({"a", "b"});
  // The join inside the callback makes the thread's deliver finish while the replay stands at "a".
  // If deliver waited for the replay, both would hang; if it called the observer directly, "live"
  // would come before "b".
  p.process->observe(
      [&](const std::string& line) {
        // A line arriving from the process queue during the replay.
        if (line == "a") std::thread([&] { p.process->deliver({"live"}); }).join();
        p.seen.push_back(line);
      },
      p.exits());
  EXPECT_EQ(p.seen, (std::vector<std::string>{"a", "b", "live"}));
}

TEST(LaunchedProcess, SecondObserveReplacesTheFirst) {
  ProcessOverPipes p;
  p.process->observe(p.lines("1:"), p.exits("1:"));
  p.process->deliver({"x"});
  p.process->observe(p.lines("2:"), p.exits("2:"));
  p.process->deliver({"y"});
  p.process->recordExit(0);
  p.process->observe(p.lines("3:"), p.exits("3:"));  // after the exit: told again
  // Lines already handed over are not repeated: "x" went to the first observer, so the second sees
  // just "y". The exit status is kept, so the third hears "exit 0" although the second had it
  // already.
  EXPECT_EQ(p.seen, (std::vector<std::string>{"1:x", "2:y", "2:exit 0", "3:exit 0"}));
}

TEST(LaunchedProcess, WriteAndStopSendExactlyWhatWasGiven) {
  ProcessOverPipes p;
  p.link.connection->start();
  p.process->write("no line end");
  p.process->stop();
  // Both messages are notifications, without an id. The text gets no line feed added, which leaves
  // line ends to the caller.
  EXPECT_EQ(p.link.nextMessage(),
            parsed(R"({"jsonrpc":"2.0","method":"process.write","params":{"handle":5,"text":"no line end"}})"));
  EXPECT_EQ(p.link.nextMessage(), parsed(R"({"jsonrpc":"2.0","method":"process.stop","params":{"handle":5}})"));
}

TEST(LaunchedProcess, RpcBridgeCarriesMessagesAndEndsWithTheProgram) {
  ProcessOverPipes p;
  p.link.connection->start();
  p.process->deliver({R"({"jsonrpc":"2.0","method":"early"})"});  // before the bridge: replayed to it
  platform::Semaphore early, closed;
  // The handlers are set inside the callback so that they are in place when the kept "early" line
  // is replayed; set on the returned bridge, they could come too late for it.
  auto bridge = p.process->rpc("tool", [&](RPCConnection& connection) {
    connection.onNotification("early", [&](Params) { early.signal(); });
    connection.setOnClose([&] { closed.signal(); });
  });
  EXPECT_TRUE(early.wait(std::chrono::seconds(20)));

  // The request blocks until it is answered, so it runs on a thread of its own while this one
  // plays the program.
  auto answer = std::async(std::launch::async, [&] { return bridge->request<std::string>("ping", NoParams{}); });
  // The request reaches the program as one process.write of its line.
  const auto written = p.link.nextMessage();
  EXPECT_EQ(written.at("method"), "process.write");
  const std::string text(written.at("params").at("text").as_string());
  // process.write adds no line end, so the bridge has to bring its own. The check also keeps the
  // size() - 1 below from wrapping on an empty text.
  ASSERT_TRUE(text.ends_with("\n"));
  const auto request = parsed(std::string_view(text).substr(0, text.size() - 1));
  EXPECT_EQ(request.at("method"), "ping");
  // The bridge chooses the id, so the answer copies it from the request. deliver takes whole
  // lines, hence no line feed here.
  p.process->deliver(
      {R"({"jsonrpc":"2.0","id":)" + std::to_string(request.at("id").as_int64()) + R"(,"result":"pong"})"});
  EXPECT_EQ(answer.get(), "pong");

  // The program exits while a request waits: it fails with closed.
  auto pending = std::async(std::launch::async, [&] { return bridge->request<std::string>("ping", NoParams{}); });
  // Reading the request first makes sure it is already waiting when the exit is recorded.
  p.link.nextMessage();
  p.process->recordExit(0);
  try {
    // get() rethrows here what the request threw on its own thread.
    pending.get();
    ADD_FAILURE() << "the request succeeded";
  } catch (const RPCError& error) {
    EXPECT_EQ(error, RPCError::closed());
  }
  EXPECT_TRUE(closed.wait(std::chrono::seconds(20)));
}

TEST(ActionRun, PanelUpdatesAndConfirm) {
  PeerLink link;
  link.connection->start();
  const ActionRun run(9, link.connection);
  run.append("a");
  run.replace("r");
  run.status("s");
  // Each call makes one message, in call order, which holds the run's id and just the field it
  // changes.
  for (const char* expected :
       {R"({"runId":9,"append":"a"})", R"({"runId":9,"replace":"r"})", R"({"runId":9,"status":"s"})"}) {
    const auto message = link.nextMessage();
    EXPECT_EQ(message.at("method"), "panel.update");
    EXPECT_EQ(message.at("params"), parsed(expected));
  }
  // A missing option and a null one both mean that nothing was chosen; a string is returned as the
  // chosen id.
  for (const auto& [result, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {R"({})", std::nullopt}, {R"({"option":null})", std::nullopt}, {R"({"option":"ok"})", "ok"}}) {
    auto chosen = std::async(std::launch::async, [&] {
      return run.confirm("Delete?", std::nullopt, {ConfirmOption{"ok", "OK"}});
    });
    const auto request = link.nextMessage();
    // The std::nullopt passed to confirm leaves its key out of the params altogether instead of
    // sending null.
    EXPECT_EQ(request.at("params"), parsed(R"({"runId":9,"title":"Delete?","options":[{"id":"ok","label":"OK"}]})"));
    link.sendLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(request.at("id").as_int64()) + R"(,"result":)" + result +
                  "}");
    EXPECT_EQ(chosen.get(), expected);
  }
}

}  // namespace
}  // namespace sorvenix::kit
