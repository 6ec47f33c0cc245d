// bench-app TREE [RUNS]: how long an AI agent waits for its first answer
// when sorvenixd is not running yet, and for each answer after it, next to
// index mode on the same saved index.
//
// TREE is a folder of files (shared/bench/make-tree.py makes one; ~1 M
// entries for the figures that count). Index mode first scans it into a
// private index file (and runs once more, which saves the name order). Then,
// RUNS times (5 by default), in turn:
//   - index mode: sorvenix-cli --root TREE --index FILE --no-watch with the
//     query "readme" on its standard input, from its start to its exit;
//   - activation: sorvenix-cli mcp without a socket, on a private session
//     bus whose service file runs sorvenixd over the same index file (its
//     built-in plug-ins on, as a user has them), from the start of mcp to
//     the answer of its first search_files "readme" (initialize comes
//     first); then 30 more tool calls, and 30 agent.search straight on the
//     socket; then sorvenixd is stopped and its end awaited.
// Lines (medians over the runs; the call figures over all calls):
//   activation_first_answer_ms: X
//   index_mode_load_and_query_ms: Y     goal: X <= 1.5 Y
//   warm_tool_call_ms_p50: A
//   agent_search_plus_1ms_p50: B        goal: A <= B
#include <signal.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "AppHome.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Support/PrivateBus.hpp"
#include "Timing.hpp"
#include "agent/AgentProtocol.hpp"
#include "agent/AgentSocketClient.hpp"

using namespace sorvenix;

namespace {

constexpr const char* query = "readme";
constexpr int warmCalls = 30;

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

platform::DispatchQueue& exits() { return platform::globalQueue(platform::QoS::utility); }

// Runs a program to its end with `input` on its standard input; false when
// it could not start or failed.
bool runToEnd(const std::string& program, const std::vector<std::string>& arguments, const std::string& input,
              const std::vector<std::string>& environment) {
  auto ended = std::make_shared<platform::Semaphore>();
  auto status = std::make_shared<int>(-1);
  auto child = platform::spawn({program, arguments, environment, std::nullopt, false, platform::ChildStream::pipe,
                                platform::ChildStream::null, platform::ChildStream::null},
                               exits(), [ended, status](int waitStatus) {
                                 *status = waitStatus;
                                 ended->signal();
                               });
  bench::writeAll(child.input.get(), input);
  child.input.reset();
  ended->wait();
  return *status == 0;
}

std::string toolCall(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"search_files","arguments":{"query":")" + query + "\"}}}\n";
}

// Sends SIGTERM to the sorvenixd whose id the lock file holds and waits
// until its lock is free, that is, until it has ended.
void stopDaemon(const std::string& lockFile) {
  pid_t pid = 0;
  std::ifstream(lockFile) >> pid;
  if (pid > 0) ::kill(pid, SIGTERM);
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(fd);
}

struct AgentFigures {
  double firstAnswer = 0;
  std::vector<double> toolCalls;
  std::vector<double> agentSearches;
};

// One activation: mcp started with no sorvenixd running, its first answer,
// then the warm calls through mcp and straight on the socket.
std::optional<AgentFigures> activation(const bench::AppHome& home, const std::string& busAddress) {
  AgentFigures figures;
  const Clock::time_point start = Clock::now();
  auto mcp = platform::spawn({bench::besideThisProgram("sorvenix-cli"),
                              {"mcp"},
                              home.environment(busAddress),
                              std::nullopt,
                              false,
                              platform::ChildStream::pipe,
                              platform::ChildStream::pipe,
                              platform::ChildStream::null},
                             exits(), [](int) {});
  std::string buffer;
  bench::writeAll(mcp.input.get(),
                  R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                  "\n" +
                      toolCall(1));
  bench::readLine(mcp.output.get(), buffer);
  const std::string first = bench::readLine(mcp.output.get(), buffer);
  figures.firstAnswer = millisecondsSince(start);
  if (first.find("\"isError\":false") == std::string::npos) {
    std::fprintf(stderr, "bench-app: the first search failed: %s\n", first.c_str());
    return std::nullopt;
  }
  for (int call = 0; call < warmCalls; ++call) {
    const Clock::time_point sent = Clock::now();
    bench::writeAll(mcp.input.get(), toolCall(call + 2));
    if (bench::readLine(mcp.output.get(), buffer).empty()) return std::nullopt;
    figures.toolCalls.push_back(millisecondsSince(sent));
  }
  const auto client = agent::AgentSocketClient::connect(home.socket());
  if (!client) return std::nullopt;
  for (int call = 0; call < warmCalls; ++call) {
    const Clock::time_point sent = Clock::now();
    client->request<agent::AgentSearchResult>(agent::AgentProtocol::search, agent::AgentSearchParams{query});
    figures.agentSearches.push_back(millisecondsSince(sent));
  }
  client->close();
  mcp.input.reset();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench-app TREE [RUNS]\n");
    return 2;
  }
  // Index mode refuses a root that is no folder (a path list, say).
  std::error_code error;
  if (!std::filesystem::is_directory(argv[1], error)) {
    std::fprintf(stderr, "bench-app: %s is no folder; TREE is a folder of files (make-tree.py makes one)\n", argv[1]);
    return 2;
  }
  const std::string tree = std::filesystem::canonical(argv[1]).string();
  const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
  const bench::AppHome home({}, true);
  const std::string index = home.folder + "/index.bin";
  const std::string cli = bench::besideThisProgram("sorvenix-cli");
  const std::vector<std::string> indexMode{"--root", tree, "--index", index, "--no-watch"};
  for (int pass = 0; pass < 2; ++pass) {
    if (!runToEnd(cli, indexMode, "", home.environment())) {
      std::fprintf(stderr, "bench-app: index mode failed on %s\n", tree.c_str());
      return 1;
    }
  }

  // The bus hands its environment to what it starts: this home's.
  for (const std::string& variable : home.variables()) {
    const std::size_t equals = variable.find('=');
    if (!variable.starts_with("DBUS_")) ::setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
  }
  const std::string services = home.folder + "/services";
  std::filesystem::create_directories(services);
  std::ofstream(services + "/com.dravimo.sorvenix.service")
      << "[D-BUS Service]\nName=com.dravimo.sorvenix\nExec=" << bench::besideThisProgram("sorvenixd") << " --root "
      << tree << " --index " << index << " --no-watch\n";
  testing::PrivateBus bus(services);
  if (!bus.running()) {
    std::fprintf(stderr, "bench-app: no private session bus (dbus-daemon)\n");
    return 1;
  }

  std::vector<double> indexModeTimes, firstAnswers, toolCalls, agentSearches;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    if (!runToEnd(cli, indexMode, std::string(query) + "\n", home.environment())) return 1;
    indexModeTimes.push_back(millisecondsSince(start));

    const std::optional<AgentFigures> figures = activation(home, bus.address());
    stopDaemon(home.lockFile());
    if (!figures) return 1;
    firstAnswers.push_back(figures->firstAnswer);
    toolCalls.insert(toolCalls.end(), figures->toolCalls.begin(), figures->toolCalls.end());
    agentSearches.insert(agentSearches.end(), figures->agentSearches.begin(), figures->agentSearches.end());
  }
  std::printf("activation_first_answer_ms: %.1f\n", bench::median(firstAnswers));
  std::printf("index_mode_load_and_query_ms: %.1f\n", bench::median(indexModeTimes));
  std::printf("warm_tool_call_ms_p50: %.3f\n", bench::median(toolCalls));
  std::printf("agent_search_plus_1ms_p50: %.3f\n", bench::median(agentSearches) + 1);
  return 0;
}
