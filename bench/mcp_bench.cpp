// bench-mcp LIST: a search_files tool call through sorvenix-cli mcp, next to
// the same agent.search sent straight to the agent socket.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them); they become an index under "/bench", saved to a private
// temporary folder. agent-host serves it there (with the two hidden folders
// usr/share/doc and usr/share/locale); sorvenix-cli mcp --socket talks to it.
// After initialize and one untimed call, the query is called 30 times as a
// tool (request written, answer line read), then sent 30 times as
// agent.search on a connection of this process. Two lines:
//   tool_call_ms_p50: X
//   agent_search_ms_p50: Y
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PathList.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "agent/AgentProtocol.hpp"
#include "agent/AgentSocketClient.hpp"

using namespace sorvenix;

namespace {

constexpr const char* query = "readme";
constexpr int runs = 30;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string besideThisProgram(const std::string& name) {
  return (std::filesystem::canonical("/proc/self/exe").parent_path() / name).string();
}

// One line from fd (without the line feed); empty at the end.
std::string readLine(int fd, std::string& buffer) {
  for (;;) {
    if (const auto newline = buffer.find('\n'); newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-mcp LIST\n");
    return 2;
  }
  char pattern[] = "/tmp/bench-mcp-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  {
    core::FileIndex index("/bench");
    {
      std::lock_guard lock(index.lock);
      if (!bench::loadPathFile(argv[1], index)) {
        std::fprintf(stderr, "bench-mcp: cannot read %s\n", argv[1]);
        return 1;
      }
    }
    index.buildNameOrder();
    std::lock_guard lock(index.lock);
    index.save(folder + "/index.bin");
  }

  auto& queue = platform::globalQueue(platform::QoS::utility);
  auto host = platform::spawn({besideThisProgram("agent-host"),
                               {"--index", folder + "/index.bin", "--data", folder, "--hidden",
                                "/bench/usr/share/doc", "--hidden", "/bench/usr/share/locale"},
                               std::nullopt, std::nullopt, false, platform::ChildStream::pipe,
                               platform::ChildStream::null, platform::ChildStream::pipe},
                              queue, [](int) {});
  std::string hostBuffer;
  if (readLine(host.error.get(), hostBuffer).rfind("listening", 0) != 0) {
    std::fprintf(stderr, "bench-mcp: agent-host did not start\n");
    return 1;
  }
  // The host logs a line per search: keep its standard error drained.
  std::thread drain([fd = host.error.get()] {
    char chunk[4096];
    while (::read(fd, chunk, sizeof chunk) > 0) {
    }
  });

  auto mcp = platform::spawn({besideThisProgram("sorvenix-cli"), {"mcp", "--socket", folder + "/agent.sock"},
                              std::nullopt, std::nullopt, false, platform::ChildStream::pipe,
                              platform::ChildStream::pipe, platform::ChildStream::null},
                             queue, [](int) {});
  std::string buffer;
  writeAll(mcp.input.get(), R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
                            "\n");
  readLine(mcp.output.get(), buffer);
  std::vector<double> toolTimes;
  for (int i = 0; i <= runs; ++i) {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
                                R"(,"method":"tools/call","params":{"name":"search_files","arguments":{"query":")" +
                                query + "\"}}}\n";
    const auto start = std::chrono::steady_clock::now();
    writeAll(mcp.input.get(), request);
    if (readLine(mcp.output.get(), buffer).empty()) {
      std::fprintf(stderr, "bench-mcp: sorvenix-cli mcp ended\n");
      return 1;
    }
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) toolTimes.push_back(took.count());
  }

  const auto client = agent::AgentSocketClient::connect(folder + "/agent.sock");
  std::vector<double> agentTimes;
  for (int i = 0; i <= runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    client->request<agent::AgentSearchResult>(agent::AgentProtocol::search, agent::AgentSearchParams{query});
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (i > 0) agentTimes.push_back(took.count());
  }
  std::printf("tool_call_ms_p50: %.3f\n", median(toolTimes));
  std::printf("agent_search_ms_p50: %.3f\n", median(agentTimes));
  std::fflush(stdout);

  client->close();
  mcp.input.reset();
  host.input.reset();
  drain.join();
  std::filesystem::remove_all(folder);
  return 0;
}
