// The JSON-RPC connection between two processes over a pipe pair, and the
// parsing and decoding of one large message.
//
//   roundtrip_us_p50: a request with small params and its reply, one at a
//                     time (median of 20,000, after 1,000 to warm up)
//   notifications_per_s: 1,000,000 small notifications one way, until the
//                     peer has handled the last
//   parse_1mb_ms:     one 1.1 MB line of 10,000 file records (a host.files
//                     page) parsed and decoded into records (median of 21 runs)
//
// The peer is this program started again with --peer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

extern char** environ;

namespace {

using namespace sorvenix;
using Clock = std::chrono::steady_clock;

struct Small {
  std::string text = {};
  std::int64_t limit = 0;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("text", &Small::text), kit::field("limit", &Small::limit)};
  }
};

struct Count {
  std::int64_t count = 0;
  static constexpr auto jsonFields() { return std::tuple{kit::field("count", &Count::count)}; }
};

int runPeer() {
  auto connection =
      kit::RPCConnection::make(platform::FileDescriptor(dup(0)), platform::FileDescriptor(dup(1)), "bench-peer");
  std::int64_t count = 0;  // on the queue only
  connection->onRequest("echo", [](auto, kit::Params params, kit::Reply reply) {
    reply.success(kit::decode<Small>(params));
  });
  connection->onNotification("count", [&](kit::Params) { ++count; });
  connection->onRequest("total", [&](auto, kit::Params, kit::Reply reply) { reply.success(Count{count}); });
  platform::Semaphore closed;
  connection->setOnClose([&] { closed.signal(); });
  connection->start();
  closed.wait();
  _exit(0);
}

struct Peer {
  pid_t pid = -1;
  std::shared_ptr<kit::RPCConnection> connection;
};

Peer startPeer() {
  int toPeer[2], fromPeer[2];
  if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
  char* argv[] = {const_cast<char*>("bench-rpc"), const_cast<char*>("--peer"), nullptr};
  Peer peer;
  if (posix_spawn(&peer.pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(toPeer[0]);
  close(fromPeer[1]);
  peer.connection = kit::RPCConnection::make(platform::FileDescriptor(fromPeer[0]),
                                             platform::FileDescriptor(toPeer[1]), "bench");
  peer.connection->start();
  return peer;
}

double roundTripMicrosecondsP50(kit::RPCConnection& connection) {
  const Small params{"weather in Oslo", 20};
  for (int i = 0; i < 1000; ++i) connection.request<Small>("echo", params);
  std::vector<double> times;
  times.reserve(20000);
  for (int i = 0; i < 20000; ++i) {
    const auto t0 = Clock::now();
    connection.request<Small>("echo", params);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

double notificationsPerSecond(kit::RPCConnection& connection) {
  constexpr int count = 1'000'000;
  const Small params{"progress", 1};
  const std::int64_t before = connection.request<Count>("total", kit::NoParams{}).count;
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) connection.notify("count", params);
  const std::int64_t after = connection.request<Count>("total", kit::NoParams{}).count;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (after - before != count) std::fprintf(stderr, "the peer counted %lld notifications\n", static_cast<long long>(after - before));
  return count / seconds;
}

std::string fileListLine() {
  kit::HostFilesResult page;
  for (int i = 0; i < 10000; ++i) {
    page.files.push_back({"/home/ana/Documents/projects/report-" + std::to_string(i % 97) + "/chapter-" +
                              std::to_string(i) + "/notes.txt",
                          1000 + i * 7, 1700000000.0 + i * 0.123456789});
  }
  page.cursor = "c:10000";
  std::string line = R"({"jsonrpc":"2.0","id":17,"result":)";
  kit::encodeInto(page, line);
  line += "}";
  return line;
}

double parseMilliseconds(const std::string& line) {
  std::vector<double> times;
  std::size_t files = 0;
  for (int run = 0; run < 21; ++run) {
    const auto t0 = Clock::now();
    auto message = kit::parseJSON(line);
    const auto page = kit::decode<kit::HostFilesResult>(message->as_object().at("result"));
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    files += page.files.size();
  }
  if (files != 21u * 10000u) std::fprintf(stderr, "decoded %zu files\n", files);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreSigpipe();
  if (argc > 1 && std::string(argv[1]) == "--peer") return runPeer();

  const std::string line = fileListLine();
  Peer peer = startPeer();
  std::printf("roundtrip_us_p50: %.1f\n", roundTripMicrosecondsP50(*peer.connection));
  std::printf("notifications_per_s: %.0f\n", notificationsPerSecond(*peer.connection));
  std::printf("parse_1mb_ms: %.2f (%.2f MB)\n", parseMilliseconds(line), line.size() / 1e6);
  peer.connection->close();
  int status = 0;
  waitpid(peer.pid, &status, 0);
  return 0;
}
