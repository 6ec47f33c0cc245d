// bench-agent LIST: agent.search through the agent socket, next to the same
// searches made in process.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them); they become an index in memory under "/bench". The agent
// service runs over it with two hidden folders (usr/share/doc and
// usr/share/locale) behind a socket server in a private temporary folder;
// one client connection sends agent.search for each of five queries, 20
// times each, after one untimed round. The same searches are then made by
// calling the service directly. Then, five times, a costly query within the
// query bounds (32 terms, four on whole paths) goes out on one
// connection and, once it holds the index, a plain one on a second
// connection. Four lines:
//   agent_search_ms_p50: X      (through the socket, all queries pooled)
//   inprocess_search_ms_p50: Y  (AgentService::search, same queries)
//   costly_search_ms_p50: C     (the costly query, from its request to its answer)
//   plain_beside_costly_ms_p50: P  (the plain query sent while the costly one runs)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PathList.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Timing.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "agent/AgentService.hpp"
#include "agent/AgentSocketClient.hpp"
#include "agent/AgentSocketServer.hpp"

using namespace sorvenix;

namespace {

constexpr const char* queries[] = {"libc", "readme", "ext:png icon", "lib/python3 __init__", "share"};
constexpr int runs = 20;

// Within every bound of one query and as costly as they let it be: 32
// terms, each a negated glob that hardly a name or path matches, so that
// every entry is tested on each; four of them on whole paths.
std::string costlyQuery() {
  std::string query;
  for (int n = 1; n <= 28; ++n) query += "!*e*e*e*e*e*e*" + std::to_string(n) + "* ";
  return query + "!/*e*e*e*e*e*q* !/*s*s*s*s*s*q* !/*l*l*l*l*q* !/*a*a*a*a*q*";
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class Body>
double timed(Body&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-agent LIST\n");
    return 2;
  }
  auto index = std::make_shared<core::FileIndex>("/bench");
  {
    std::lock_guard lock(index->lock);
    if (!bench::loadPathFile(argv[1], *index)) {
      std::fprintf(stderr, "bench-agent: cannot read %s\n", argv[1]);
      return 1;
    }
  }
  index->buildNameOrder();
  const agent::AgentService::Policy policy{true, {"/bench/usr/share/doc", "/bench/usr/share/locale"}};
  auto service = std::make_shared<agent::AgentService>(
      "Sorvenix", [index] { return index; }, [] { return true; }, nullptr, [policy] { return policy; },
      [](const std::string&) {});

  char pattern[] = "/tmp/bench-agent-XXXXXX";
  const std::string folder = ::mkdtemp(pattern);
  const auto server =
      agent::AgentSocketServer::make(folder + "/agent.sock", [service](kit::RPCConnection& c) { service->serve(c); });
  const auto client = agent::AgentSocketClient::connect(server->path());
  if (!client) {
    std::fprintf(stderr, "bench-agent: cannot connect\n");
    return 1;
  }

  std::vector<double> socketTimes, directTimes;
  for (int round = 0; round <= runs; ++round) {
    for (const char* query : queries) {
      const agent::AgentSearchParams params{query};
      const double ms = timed([&] { client->request<agent::AgentSearchResult>(agent::AgentProtocol::search, params); });
      if (round > 0) socketTimes.push_back(ms);
    }
  }
  for (int round = 0; round <= runs; ++round) {
    for (const char* query : queries) {
      const double ms = timed([&] { service->search({query}, std::nullopt); });
      if (round > 0) directTimes.push_back(ms);
    }
  }
  std::printf("agent_search_ms_p50: %.3f\n", median(socketTimes));
  std::printf("inprocess_search_ms_p50: %.3f\n", median(directTimes));

  // The plain query goes out once the costly one holds the index lock and
  // has had a moment to settle in its search.
  const auto beside = agent::AgentSocketClient::connect(server->path());
  if (!beside) {
    std::fprintf(stderr, "bench-agent: cannot connect\n");
    return 1;
  }
  const std::string costly = costlyQuery();
  std::vector<double> costlyTimes, besideTimes;
  for (int round = 0; round < bench::sized(5, 1); ++round) {
    platform::Semaphore answered;
    std::atomic<bool> done{false};
    double costlyMs = 0;
    const auto sent = std::chrono::steady_clock::now();
    client->request(agent::AgentProtocol::search, agent::AgentSearchParams{costly}, [&](kit::Outcome) {
      costlyMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count();
      done = true;
      answered.signal();
    });
    // A costly query answered before it was seen holding the lock ends the
    // wait too; the second connection must speak within the server's first
    // line timeout (10 s).
    while (!done && !index->lock.isHeld() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(5)) {
      std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    besideTimes.push_back(timed([&] {
      beside->request<agent::AgentSearchResult>(agent::AgentProtocol::search, agent::AgentSearchParams{"readme"});
    }));
    answered.wait();
    costlyTimes.push_back(costlyMs);
  }
  std::printf("costly_search_ms_p50: %.3f\n", median(costlyTimes));
  std::printf("plain_beside_costly_ms_p50: %.3f\n", median(besideTimes));
  beside->close();
  client->close();
  server->stop();
  std::filesystem::remove_all(folder);
  return 0;
}
