#include <signal.h>
#include <sys/socket.h>
#include <cerrno>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DaemonHome.hpp"
#include "Support/OwnProcess.hpp"
#include "agent/AgentSocketClient.hpp"
#include "agent/AgentSocketServer.hpp"

namespace sorvenix::agent {
namespace {

using testing::ServiceFixture;
using testing::TempTree;

// Waits (up to 20 s) until the condition holds.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct SocketServer : ::testing::Test {
  TempTree tree;
  std::shared_ptr<ServiceFixture> fixture;

  void SetUp() override {
    tree.write("Docs/a.txt");
    fixture = std::make_shared<ServiceFixture>(tree);
  }
  std::shared_ptr<AgentSocketServer> serve(const std::string& path) {
    return AgentSocketServer::make(path, [service = fixture->service](kit::RPCConnection& c) { service->serve(c); });
  }
  static AgentStatus status(kit::RPCConnection& client) {
    return client.request<AgentStatus>(AgentProtocol::status, kit::NoParams{});
  }
};

TEST_F(SocketServer, ReplacesAStaleFileAndKeepsItPrivate) {
  const std::string data = tree / "data/Sorvenix";
  tree.write("data/Sorvenix/agent.sock", "left by a crash");
  const auto server = serve(data + "/agent.sock");
  struct stat info {};
  ASSERT_EQ(::lstat(server->path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Folders it makes are 0700.
  const auto fresh = serve(tree / "new/folders/agent.sock");
  ASSERT_EQ(::lstat((tree / "new/folders").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  const auto client = AgentSocketClient::connect(server->path());
  ASSERT_TRUE(client);
  EXPECT_EQ(status(*client).entries, 2);
  EXPECT_EQ(client->label(), "agent-client");
}

TEST_F(SocketServer, PathLengthLimit) {
  const std::string folder = tree / "p";
  tree.folder("p");
  const auto pathOf = [&](std::size_t bytes) { return folder + "/" + std::string(bytes - folder.size() - 1, 's'); };
  ASSERT_LT(folder.size() + 2, 103u);
  const auto server = serve(pathOf(103));
  EXPECT_TRUE(AgentSocketClient::connect(pathOf(103)));
  try {
    serve(pathOf(104));
    ADD_FAILURE() << "a 104-byte path was bound";
  } catch (const std::system_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("socket path too long: " + pathOf(104), 0), 0u) << error.what();
  }
  EXPECT_FALSE(AgentSocketClient::connect(pathOf(104)));
}

TEST_F(SocketServer, StopClosesEverythingOnceAndLeaksNothing) {
  const std::string path = tree / "agent.sock";
  const int before = sorvenix::testing::openDescriptorCount();
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(AgentSocketClient::connect(path));
  EXPECT_EQ(sorvenix::testing::openDescriptorCount(), before);

  auto server = serve(path);
  auto first = AgentSocketClient::connect(path);
  auto second = AgentSocketClient::connect(path);
  ASSERT_TRUE(first && second);
  status(*first);
  status(*second);
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 2; }));

  // A peer that hangs up is dropped.
  first->close();
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 1; }));

  server->stop();
  server->stop();
  EXPECT_EQ(::access(path.c_str(), F_OK), -1);
  EXPECT_EQ(server->connectionCount(), 0u);
  EXPECT_THROW(status(*second), kit::RPCError);
  EXPECT_FALSE(AgentSocketClient::connect(path));
  second.reset();
  first.reset();
  server.reset();
  EXPECT_TRUE(eventually([&] { return sorvenix::testing::openDescriptorCount() == before; }));
}

TEST_F(SocketServer, ASecondServerTakesThePathOver) {
  const std::string path = tree / "agent.sock";
  auto first = serve(path);
  auto early = AgentSocketClient::connect(path);
  auto second = serve(path);
  auto late = AgentSocketClient::connect(path);
  ASSERT_TRUE(early && late);
  EXPECT_TRUE(eventually([&] { return second->connectionCount() == 1 && first->connectionCount() == 1; }));
  status(*early);  // the first keeps its open connection
  first->stop();   // ... and removes the file, which is the second's by now
  EXPECT_FALSE(AgentSocketClient::connect(path));
  status(*late);
}

// A raw connection to the socket that sends `text`; -1 when it cannot connect.
int connectRaw(const std::string& path, const std::string& text = "") {
  const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un where = AgentSocketServer::address(path);
  if (::connect(raw, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    ::close(raw);
    return -1;
  }
  if (!text.empty()) ::send(raw, text.data(), text.size(), MSG_NOSIGNAL);
  return raw;
}

// Whether the server closed the connection (within 20 s); what it answered is skipped.
bool closedByServer(int raw) {
  timeval limit{20, 0};
  ::setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(raw, buffer, sizeof buffer, 0)) > 0) {
  }
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Peers that connect and say nothing, or never end their first line, lose
// their place; beyond the cap a new peer is turned away at once, and a
// place that frees up is taken again.
TEST_F(SocketServer, CapsItsConnectionsAndDropsThoseThatSendNoLine) {
  const std::string path = tree / "agent.sock";
  const auto server =
      AgentSocketServer::make(path, [service = fixture->service](kit::RPCConnection& c) { service->serve(c); },
                              {.maxConnections = 3, .firstLineTimeout = std::chrono::milliseconds(300)});
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"agent.status"})"
                              "\n";
  const int silent = connectRaw(path);
  const int partial = connectRaw(path, R"({"jsonrpc":"2.0",)");
  const int speaking = connectRaw(path, request);
  ASSERT_TRUE(silent >= 0 && partial >= 0 && speaking >= 0);
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 3; }));
  const int turnedAway = connectRaw(path, request);
  EXPECT_TRUE(closedByServer(turnedAway)) << "a fourth connection was kept";
  EXPECT_TRUE(closedByServer(silent));
  EXPECT_TRUE(closedByServer(partial));
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 1; }));

  auto client = AgentSocketClient::connect(path);
  ASSERT_TRUE(client);
  EXPECT_EQ(status(*client).entries, 2) << "a freed place is taken again";
  char answer[256];
  EXPECT_GT(::recv(speaking, answer, sizeof answer, 0), 0) << "a peer that spoke in time is served";
  for (const int raw : {silent, partial, speaking, turnedAway}) ::close(raw);
}

// One process holds at most its share of the places, so another still gets
// one; line feeds alone are no first line; a place left idle is freed.
TEST_F(SocketServer, EachProcessHoldsItsShareAndIdlePlacesAreFreed) {
  const std::string path = tree / "agent.sock";
  const auto server =
      AgentSocketServer::make(path, [service = fixture->service](kit::RPCConnection& c) { service->serve(c); },
                              {.maxConnections = 4,
                               .maxPerProcess = 2,
                               .firstLineTimeout = std::chrono::milliseconds(500),
                               .idleTimeout = std::chrono::milliseconds(1500)});
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"agent.status"})"
                              "\n";
  const int blank = connectRaw(path, "\n\n\r\n");
  const int speaking = connectRaw(path, request);
  ASSERT_TRUE(blank >= 0 && speaking >= 0);
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 2; }));
  const int third = connectRaw(path, request);
  EXPECT_TRUE(closedByServer(third)) << "a third place went to the same process";

  // Another process is served meanwhile, in a place this one could not take.
  const pid_t other = ::fork();
  if (other == 0) {
    const int raw = connectRaw(path, request);
    char answer[256];
    ::_exit(raw >= 0 && ::recv(raw, answer, sizeof answer, 0) > 0 ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process was turned away";

  EXPECT_TRUE(closedByServer(blank)) << "line feeds held a place";
  char answer[256];
  EXPECT_GT(::recv(speaking, answer, sizeof answer, 0), 0);
  EXPECT_TRUE(closedByServer(speaking)) << "an idle connection kept its place";
  EXPECT_TRUE(eventually([&] { return server->connectionCount() == 0; }));
  for (const int raw : {blank, speaking, third}) ::close(raw);
}

// Only the kernel's record of the peer keeps root out of a 0600 socket of
// another user, and keeps a planted socket from getting a token.
TEST(SocketPeers, AnotherUserIsRefusedOnBothEnds) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a server as another user";
  TempTree tree;
  tree.write("root/Docs/a.txt");
  ASSERT_EQ(::chmod(tree.path.c_str(), 0755), 0);
  sorvenix::testing::DaemonHome home;
  home.withoutBuiltIns();
  ASSERT_EQ(std::system(("chown -R 65534:65534 " + home.folder.path()).c_str()), 0);
  sorvenix::testing::ChildProcess host(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", SORVENIXD, "--root", tree / "root", "--no-watch"},
      home.environment());
  ASSERT_TRUE(host.waitForError("listening on")) << host.error;
  const std::string path = home.socket();

  // The client will not talk to a server of another user.
  EXPECT_FALSE(AgentSocketClient::connect(path));

  // The server closes a connection from another user without a word.
  const int raw = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un where = AgentSocketServer::address(path);
  ASSERT_EQ(::connect(raw, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
  const std::string request = R"({"jsonrpc":"2.0","id":1,"method":"agent.status"})"
                              "\n";
  ::send(raw, request.data(), request.size(), MSG_NOSIGNAL);
  char buffer[256];
  EXPECT_LE(::recv(raw, buffer, sizeof buffer, 0), 0);  // the end, or a reset for the unread request
  ::close(raw);
  host.signal(SIGTERM);
  EXPECT_EQ(host.wait(), 0) << host.error;
}

}  // namespace
}  // namespace sorvenix::agent
