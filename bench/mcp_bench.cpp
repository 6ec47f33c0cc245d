// bench-mcp LIST: a search_files tool call through sorvenix-cli mcp, next to
// the same agent.search sent straight to the agent socket.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them); they become an index saved to a private temporary folder,
// its root an empty folder there (sorvenixd refuses a root that is no
// folder). sorvenixd serves it from a home folder of its own (with the two
// hidden folders usr/share/doc and usr/share/locale, the built-in plug-ins
// off); sorvenix-cli mcp --socket talks to it.
// After initialize and one untimed call, the query is called 30 times as a
// tool (request written, answer line read), then sent 30 times as
// agent.search on a connection of this process. Two lines:
//   tool_call_ms_p50: X
//   agent_search_ms_p50: Y
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppHome.hpp"
#include "PathList.hpp"
#include "Timing.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "agent/AgentProtocol.hpp"
#include "agent/AgentSocketClient.hpp"

using namespace sorvenix;

namespace {

constexpr const char* query = "readme";
constexpr int runs = 30;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-mcp LIST\n");
    return 2;
  }
  char pattern[] = "/tmp/bench-mcp-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const std::string root = folder + "/root";
  std::filesystem::create_directory(root);
  {
    core::FileIndex index(root);
    {
      std::lock_guard lock(index.lock);
      if (!bench::loadPathFile(argv[1], index)) {
        std::fprintf(stderr, "bench-mcp: cannot read %s\n", argv[1]);
        return 1;
      }
    }
    index.buildNameOrder();
    std::lock_guard lock(index.lock);
    // What sorvenixd finds for the root, so that it loads the file.
    index.historyId = core::Watcher::historyId(root);
    index.save(folder + "/index.bin");
  }

  auto& queue = platform::globalQueue(platform::QoS::utility);
  const bench::AppHome home({root + "/usr/share/doc", root + "/usr/share/locale"}, false);
  auto host = platform::spawn({bench::besideThisProgram("sorvenixd"),
                               {"--root", root, "--index", folder + "/index.bin", "--no-watch"},
                               home.environment(),
                               std::nullopt,
                               false,
                               platform::ChildStream::null,
                               platform::ChildStream::null,
                               platform::ChildStream::pipe},
                              queue, [](int) {});
  std::string hostBuffer;
  for (std::string line = "-"; !line.starts_with("listening on");) {
    line = bench::readLine(host.error.get(), hostBuffer);
    if (line.empty()) {
      std::fprintf(stderr, "bench-mcp: sorvenixd did not start\n");
      return 1;
    }
  }
  // sorvenixd logs a line per search: keep its standard error drained.
  std::thread drain([fd = host.error.get()] {
    char chunk[4096];
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
  });

  auto mcp = platform::spawn({bench::besideThisProgram("sorvenix-cli"),
                              {"mcp", "--socket", home.socket()},
                              std::nullopt,
                              std::nullopt,
                              false,
                              platform::ChildStream::pipe,
                              platform::ChildStream::pipe,
                              platform::ChildStream::null},
                             queue, [](int) {});
  std::string buffer;
  bench::writeAll(mcp.input.get(),
                  R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                  "\n");
  bench::readLine(mcp.output.get(), buffer);
  std::vector<double> toolTimes;
  for (int i = 0; i <= runs; ++i) {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
                                R"(,"method":"tools/call","params":{"name":"search_files","arguments":{"query":")" +
                                query + "\"}}}\n";
    const auto start = std::chrono::steady_clock::now();
    bench::writeAll(mcp.input.get(), request);
    if (bench::readLine(mcp.output.get(), buffer).empty()) {
      std::fprintf(stderr, "bench-mcp: sorvenix-cli mcp ended\n");
      return 1;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) toolTimes.push_back(took.count());
  }

  const auto client = agent::AgentSocketClient::connect(home.socket());
  std::vector<double> agentTimes;
  for (int i = 0; i <= runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    client->request<agent::AgentSearchResult>(agent::AgentProtocol::search, agent::AgentSearchParams{query});
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) agentTimes.push_back(took.count());
  }
  std::printf("tool_call_ms_p50: %.3f\n", bench::median(toolTimes));
  std::printf("agent_search_ms_p50: %.3f\n", bench::median(agentTimes));
  std::fflush(stdout);

  client->close();
  mcp.input.reset();
  host.process->signal(SIGTERM);
  drain.join();
  std::filesystem::remove_all(folder);
  return 0;
}
