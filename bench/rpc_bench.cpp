// The JSON-RPC connection between two processes over a pipe pair, beside a
// plain pipe ping-pong measured in the same run, and the cost of big lines.
//
//   pipe_roundtrip_us_p50: the reference: a line of the size of the echo
//                     request written to a peer that writes it back (read
//                     and write on blocking pipes, nothing else)
//   roundtrip_us_p50: a request with small params and its reply, one at a
//                     time; 20,000 of each, in blocks taken in turn with the
//                     reference, after 1,000 to warm up
//   roundtrip_vs_pipe: the ratio of the two medians
//   notifications_per_s: 1,000,000 small notifications one way, until the
//                     peer has handled the last
//   parse_1mb_ms:     one 1.1 MB line of 10,000 file records (a host.files
//                     page) parsed and decoded into records (median of 21 runs)
//   line_16mib_<shape>_ms, line_16mib_<shape>_peak_mb: one request whose line
//                     is just within the connections' line limit, sent to a
//                     fresh peer and answered: the time to its answer and
//                     the growth of the peer's peak resident memory. Shapes:
//                     "numbers" (an array of small integers, the most parsed
//                     values per byte) and "text" (one long string)
//
// The peers are this program started again with --peer or --pipe-peer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Timing.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/JSONValue.hpp"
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

// The process's peak resident memory (VmHWM: unlike getrusage's maxrss it
// starts afresh at exec, not at the peak of the parent that spawned us).
long peakResidentKiB() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  }
  std::fclose(status);
  return kib;
}

// What "size" answers: how many values or bytes the params held, and the
// peer's peak resident memory before the line came and after.
struct Size {
  std::int64_t count = 0;
  std::int64_t peakBeforeKiB = 0;
  std::int64_t peakAfterKiB = 0;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("count", &Size::count), kit::field("peakBeforeKiB", &Size::peakBeforeKiB),
                      kit::field("peakAfterKiB", &Size::peakAfterKiB)};
  }
};

int runPeer() {
  const long startPeak = peakResidentKiB();
  auto connection = kit::RPCConnection::make(platform::files::FileDescriptor(dup(0)),
                                             platform::files::FileDescriptor(dup(1)), "bench-peer");
  std::int64_t count = 0;  // on the queue only
  connection->onRequest("echo",
                        [](auto, kit::Params params, kit::Reply reply) { reply.success(kit::decode<Small>(params)); });
  connection->onNotification("count", [&](kit::Params) { ++count; });
  connection->onRequest("total", [&](auto, kit::Params, kit::Reply reply) { reply.success(Count{count}); });
  connection->onRequest("size", [&](auto, kit::Params params, kit::Reply reply) {
    Size size{0, startPeak, peakResidentKiB()};
    if (params && params->is_array()) size.count = static_cast<std::int64_t>(params->get_array().size());
    if (params && params->is_string()) size.count = static_cast<std::int64_t>(params->get_string().size());
    params.reset();
    reply.success(size);
  });
  platform::Semaphore closed;
  connection->setOnClose([&] { closed.signal(); });
  connection->start();
  closed.wait();
  _exit(0);
}

// Writes back whatever it reads, until its input ends.
int runPipePeer() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(0, buffer, sizeof buffer);
    if (n <= 0) _exit(0);
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(1, buffer + done, static_cast<std::size_t>(n - done));
      if (w <= 0) _exit(1);
      done += w;
    }
  }
}

struct Child {
  pid_t pid = -1;
  int toChild = -1;
  int fromChild = -1;
};

Child spawnSelf(const char* flag) {
  int toPeer[2], fromPeer[2];
  if (pipe2(toPeer, O_CLOEXEC) != 0 || pipe2(fromPeer, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
  char* argv[] = {const_cast<char*>("bench-rpc"), const_cast<char*>(flag), nullptr};
  Child child;
  if (posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(toPeer[0]);
  close(fromPeer[1]);
  child.toChild = toPeer[1];
  child.fromChild = fromPeer[0];
  return child;
}

struct Peer {
  pid_t pid = -1;
  std::shared_ptr<kit::RPCConnection> connection;

  void stop() {
    connection->close();
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

Peer startPeer() {
  const Child child = spawnSelf("--peer");
  Peer peer;
  peer.pid = child.pid;
  peer.connection = kit::RPCConnection::make(platform::files::FileDescriptor(child.fromChild),
                                             platform::files::FileDescriptor(child.toChild), "bench");
  peer.connection->start();
  return peer;
}

// The line of the echo request, as the connection writes it.
std::string echoLine(const Small& params) {
  std::string line = R"({"jsonrpc":"2.0","id":1000000,"method":"echo","params":)";
  kit::encodeInto(params, line);
  return line + "}\n";
}

double pipeRoundTripMicroseconds(const Child& peer, const std::string& line) {
  const auto t0 = Clock::now();
  if (write(peer.toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::exit(1);
  char buffer[4096];
  std::size_t received = 0;
  while (received < line.size()) {
    const ssize_t n = read(peer.fromChild, buffer, sizeof buffer);
    if (n <= 0) std::exit(1);
    received += static_cast<std::size_t>(n);
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double rpcRoundTripMicroseconds(kit::RPCConnection& connection, const Small& params) {
  const auto t0 = Clock::now();
  connection.request<Small>("echo", params);
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

void roundTrips(kit::RPCConnection& connection) {
  const Small params{"weather in Oslo", 20};
  const std::string line = echoLine(params);
  const Child pipePeer = spawnSelf("--pipe-peer");
  for (int i = 0; i < bench::sized(1000, 5); ++i) {
    pipeRoundTripMicroseconds(pipePeer, line);
    rpcRoundTripMicroseconds(connection, params);
  }
  std::vector<double> pipe, rpc;
  const int perBlock = bench::sized(2000, 10);
  for (int block = 0; block < bench::sized(10, 1); ++block) {
    for (int i = 0; i < perBlock; ++i) pipe.push_back(pipeRoundTripMicroseconds(pipePeer, line));
    for (int i = 0; i < perBlock; ++i) rpc.push_back(rpcRoundTripMicroseconds(connection, params));
  }
  close(pipePeer.toChild);
  close(pipePeer.fromChild);
  int status = 0;
  waitpid(pipePeer.pid, &status, 0);
  const double pipeMedian = bench::median(std::move(pipe));
  const double rpcMedian = bench::median(std::move(rpc));
  std::printf("pipe_roundtrip_us_p50: %.1f\n", pipeMedian);
  std::printf("roundtrip_us_p50: %.1f\n", rpcMedian);
  std::printf("roundtrip_vs_pipe: %.2f\n", rpcMedian / pipeMedian);
}

double notificationsPerSecond(kit::RPCConnection& connection) {
  const int count = bench::sized(1'000'000, 1'000);
  const Small params{"progress", 1};
  const std::int64_t before = connection.request<Count>("total", kit::NoParams{}).count;
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) connection.notify("count", params);
  const std::int64_t after = connection.request<Count>("total", kit::NoParams{}).count;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (after - before != count)
    std::fprintf(stderr, "the peer counted %lld notifications\n", static_cast<long long>(after - before));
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
  const int runs = bench::sized(21, 1);
  for (int run = 0; run < runs; ++run) {
    const auto t0 = Clock::now();
    auto message = kit::parseJSON(line);
    const auto page = kit::decode<kit::HostFilesResult>(message->as_object().at("result"));
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    files += page.files.size();
  }
  if (files != static_cast<std::size_t>(runs) * 10000u) std::fprintf(stderr, "decoded %zu files\n", files);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Params whose request line takes up the line limit but for a little room.
boost::json::value bigParams(const std::string& shape, std::size_t bytes) {
  if (shape == "text") return boost::json::value(std::string(bytes, 'x'));
  boost::json::array numbers;
  numbers.resize(bytes / 2, 0);
  return numbers;
}

void bigLine(const std::string& shape) {
  Peer peer = startPeer();
  const std::size_t room = 256;  // the request's envelope
  const std::size_t bytes = bench::sized<std::size_t>(kit::RPCConnection::defaultLineBytes - room, 64 << 10);
  const kit::JSONValue params(bigParams(shape, bytes));
  peer.connection->request<Count>("total", kit::NoParams{});  // the peer is up
  Size size;
  const double ms = bench::millisecondsOf([&] { size = peer.connection->request<Size>("size", params); });
  if (size.count == 0) std::fprintf(stderr, "the %s line did not arrive\n", shape.c_str());
  std::printf("line_16mib_%s_ms: %.0f\n", shape.c_str(), ms);
  std::printf("line_16mib_%s_peak_mb: %.0f\n", shape.c_str(),
              static_cast<double>(size.peakAfterKiB - size.peakBeforeKiB) / 1024.0);
  peer.stop();
}

}  // namespace

int main(int argc, char** argv) {
  platform::ignoreSigpipe();
  if (argc > 1 && std::string(argv[1]) == "--peer") return runPeer();
  if (argc > 1 && std::string(argv[1]) == "--pipe-peer") return runPipePeer();

  const std::string line = fileListLine();
  Peer peer = startPeer();
  roundTrips(*peer.connection);
  std::printf("notifications_per_s: %.0f\n", notificationsPerSecond(*peer.connection));
  std::printf("parse_1mb_ms: %.2f (%.2f MB)\n", parseMilliseconds(line), line.size() / 1e6);
  peer.stop();
  bigLine("numbers");
  bigLine("text");
  return 0;
}
