/*
 * Checks the `mcp` command from its arguments to a live connection. MCPCommand::parse turns
 * arguments into options, sessionToken picks the token from those options and the environment, and
 * MCPCommand::Backend hands out a connection, calling a launcher when nothing answers on a socket
 * that wasn't given explicitly. These are called in-process, while the usage text and the token
 * warning are read from the real program. Tests that need files or a socket keep them in a
 * TempTree.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "Support/ChildProcess.hpp"
#include "agent/AgentFixture.hpp"
#include "agent/AgentSocketServer.hpp"
#include "sorvenix-cli/MCPCommand.hpp"

namespace sorvenix::cli {
namespace {

using agent::testing::ServiceFixture;
using agent::testing::TempTree;

TEST(MCPCommandTest, Arguments) {
  const app::AppIdentity current{"Here", "com.example.here", "3.1", "/Apps/Here.app"};
  const app::AppIdentity named{"Other", "com.dravimo.sorvenix", "dev", std::nullopt};
  struct Case {
    std::vector<std::string> arguments;
    bool valid;
    std::optional<std::string> socket, token;
    app::AppIdentity app;
  };
  // A flag that ends the line without a value counts as absent, and a repeated flag keeps its last
  // value ("/b"). `--socket --token T` is refused rather than read as token T with no socket.
  // `--token-file` leaves `token` unset, since sessionToken is what reads the file.
  const std::vector<Case> cases = {
      {{}, true, std::nullopt, std::nullopt, current},
      {{"--socket", "/s", "--token", "T"}, true, "/s", "T", current},
      {{"--token"}, true, std::nullopt, std::nullopt, current},
      {{"--app"}, true, std::nullopt, std::nullopt, current},
      {{"--app", "Other"}, true, std::nullopt, std::nullopt, named},
      {{"--socket", "/a", "--socket", "/b"}, true, "/b", std::nullopt, current},
      {{"--token-file", "/f"}, true, std::nullopt, std::nullopt, current},
      {{"--socket", "--token", "T"}, false, {}, {}, current},
      {{"--help"}, false, {}, {}, current},
      {{"word"}, false, {}, {}, current},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto options = MCPCommand::parse(c.arguments, current);
    ASSERT_EQ(options.has_value(), c.valid);
    if (!options) continue;
    EXPECT_EQ(options->socket, c.socket);
    EXPECT_EQ(options->token, c.token);
    EXPECT_EQ(options->app, c.app);
  }

  sorvenix::testing::ChildProcess usage(SORVENIX_CLI_PROGRAM, {"mcp", "--help"});
  EXPECT_EQ(usage.finish(), 2);
  // Standard output is the MCP channel: the usage goes to standard error.
  EXPECT_EQ(usage.error, "usage: sorvenix-cli mcp [--app NAME] [--socket PATH] [--token-file PATH]\n");
  EXPECT_EQ(usage.output, "");
}

// A command line is open to every process of the machine; a file and the
// environment are the user's. --token still works, with a warning.
TEST(MCPCommandTest, TheTokenComesFromAFileOrTheEnvironment) {
  TempTree tree;
  tree.write("token", "T-file\r\nignored\n");
  tree.write("empty", "");
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    std::optional<std::string> token;
    bool warns;
  };
  // Precedence is --token, then the file, then the environment. Only the first line of a file
  // counts, without its line ending: "T-file\r\nignored\n" gives "T-file". An empty variable means
  // no token, and an empty file also gives none instead of falling back to "T-env".
  const std::vector<Case> cases = {
      {{}, nullptr, std::nullopt, false},
      {{}, "T-env", "T-env", false},
      {{}, "", std::nullopt, false},
      {{"--token-file", tree / "token"}, "T-env", "T-file", false},
      {{"--token-file", tree / "empty"}, "T-env", std::nullopt, false},
      {{"--token", "T-arg", "--token-file", tree / "token"}, "T-env", "T-arg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const auto options = MCPCommand::parse(c.arguments, app::AppIdentity());
    ASSERT_TRUE(options);
    std::string error;
    // Two levels of optional: an empty result is a failure explained in `error`, while a result
    // whose `value` is empty means there is simply no token.
    const auto token = MCPCommand::sessionToken(*options, c.environment, error);
    ASSERT_TRUE(token) << error;
    EXPECT_EQ(token->value, c.token);
    EXPECT_EQ(token->warning.empty(), !c.warns) << token->warning;
  }

  std::string error;
  // Unlike an empty file, a missing one is an error, even with "T-env" available to fall back on.
  const auto options = MCPCommand::parse({"--token-file", tree / "missing"}, app::AppIdentity());
  EXPECT_FALSE(MCPCommand::sessionToken(*options, "T-env", error));
  EXPECT_EQ(error, "can't read the token file " + tree / "missing");

  sorvenix::testing::ChildProcess warned(SORVENIX_CLI_PROGRAM, {"mcp", "--token", "T-arg", "--socket", tree / "none"});
  EXPECT_TRUE(warned.waitForError("--token shows the token to every process on this computer"));
}

// Where nothing answers, agents are told what the user starts: the daemon
// of this application, by the command that starts it. A given socket is
// never started for.
TEST(MCPCommandTest, NoAnswerTellsWhichDaemonToStart) {
  TempTree tree;
  const std::string socket = tree / "agent.sock";
  const struct {
    bool socketGiven;
    app::AppIdentity app;
    int launches;
    std::string message;
  } cases[] = {
      {true, app::AppIdentity(), 0,
       "Sorvenix isn't answering on " + socket +
           ", the socket given with --socket. Ask the user to start sorvenixd, or to check that path."},
      {false, app::AppIdentity(), 1,
       "Sorvenix isn't running and couldn't be started. Ask the user to start sorvenixd."},
      {false, app::AppIdentity::named("My App"), 1,
       "My App isn't running and couldn't be started. Ask the user to start sorvenixd --app 'My App'."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::atomic<int> launches{0};
    // The launcher's comma expression counts the call, then returns false, so the backend reports
    // the failed start instead of waiting for a socket.
    MCPCommand::Backend backend(socket, c.socketGiven, c.app, std::nullopt,
                                [&](const app::AppIdentity&) { return ++launches, false; });
    try {
      backend.connection();
      ADD_FAILURE() << "connected to nothing";
    } catch (const kit::RPCError& error) {
      // -32603 is JSON-RPC's "internal error" code.
      EXPECT_EQ(error.code(), -32603);
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(launches, c.launches);
  }
}

// A stand-in application: started by the launcher, it binds its socket a
// second later, serving with agent access off (only a token gets in).
TEST(MCPCommandTest, StartsTheApplicationWaitsReusesAndReconnects) {
  TempTree tree;
  tree.write("Docs/a.txt");
  ServiceFixture fixture(tree);
  fixture.setPolicy(false);
  const std::string token = fixture.service->grant(std::nullopt);
  const std::string socket = tree / "data/agent.sock";

  // Guards `app`, which the starter threads assign and the test thread stops. `starts` is outside
  // it: the launcher fills it during connection(), and it is joined at the end.
  std::mutex appLock;
  std::shared_ptr<agent::AgentSocketServer> app;
  std::vector<std::thread> starts;
  std::atomic<int> launches{0};
  const MCPCommand::Launcher launcher = [&](const app::AppIdentity& identity) {
    EXPECT_EQ(identity.bundleId, "com.dravimo.sorvenix");
    ++launches;
    starts.emplace_back([&] {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      // Taken before make() binds the socket: a client can connect before `app` is assigned, and
      // the lock makes the later stop() wait for that assignment.
      std::lock_guard guard(appLock);
      app = agent::AgentSocketServer::make(socket, [&](kit::RPCConnection& c) { fixture.service->serve(c); });
    });
    // True only says that a start is under way; the socket appears about a second later, so
    // connection() has to keep trying.
    return true;
  };
  MCPCommand::Backend backend(socket, false, app::AppIdentity(), token, launcher);

  std::shared_ptr<kit::RPCConnection> first, second;
  std::thread concurrent([&] {
    // 100 ms falls inside the one-second start, so the second caller arrives while the first still
    // waits and must share its launch.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    second = backend.connection();
  });
  first = backend.connection();
  concurrent.join();
  EXPECT_EQ(launches, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // Authenticated: the service answers although its access is off.
  EXPECT_EQ(first->request<agent::AgentStatus>(agent::AgentProtocol::status, kit::NoParams{}).entries, 2);

  // The application quits and comes back: a new connection, authenticated anew.
  {
    // The scope releases the lock before the loop below; held any longer, it would block the
    // relaunched server's thread.
    std::lock_guard guard(appLock);
    app->stop();
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::shared_ptr<kit::RPCConnection> again;
  // The backend may return the old connection until it notices the close, so poll for a different
  // pointer. `first` keeps the old object alive, so its address can't be reused by the new one.
  while (std::chrono::steady_clock::now() < deadline) {
    again = backend.connection();
    if (again != first) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(again, first);
  EXPECT_EQ(launches, 2);
  EXPECT_EQ(again->request<agent::AgentStatus>(agent::AgentProtocol::status, kit::NoParams{}).entries, 2);
  // Join before locking: a starter may still need appLock to finish, and afterwards `app` is
  // certain to be the second server.
  for (auto& start : starts) start.join();
  std::lock_guard guard(appLock);
  app->stop();
}

}  // namespace
}  // namespace sorvenix::cli
