// A plug-in built with the kit (build/bin/test-plugin), served as the host
// serves one: over its standard input and output.
//
//   query_roundtrip_us_p50: a "query" answered with 20 items, from the
//                           host's request to its decoded answer (median of
//                           5,000, after 500 to warm up)
//   cancel_us_p50:          from "$/cancel" of a query that waits until
//                           cancelled to its "cancelled" (-32800) answer
//                           (median of 500)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"
#include "Timing.hpp"

namespace {

using namespace sorvenix;
using Clock = std::chrono::steady_clock;

// Works on its own copy, since nth_element reorders it, and needs at least one sample. With an
// even count it takes the upper of the two middle values: 500 samples give index 250, the 251st
// smallest.
double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

// Requests go out one at a time, each waiting for its decoded result, so the figure is latency
// without queueing.
double queryRoundTripMicroseconds(kit::RPCConnection& plugin) {
  const kit::QueryParams params{"weather in Oslo", 20};
  for (int i = 0; i < bench::sized(500, 2); ++i) plugin.request<kit::QueryResult>("query", params);
  std::vector<double> times;
  for (int i = 0; i < bench::sized(5000, 10); ++i) {
    const auto t0 = Clock::now();
    const auto result = plugin.request<kit::QueryResult>("query", params);
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    // Checked after the sample is stored, so the check costs no measured time; a wrong count is
    // reported but its time still counts.
    if (result.items.size() != 20) std::fprintf(stderr, "%zu items\n", result.items.size());
  }
  return median(std::move(times));
}

// The text "hold" equals the "hold" setting that main sends with "initialize", so this must run
// after that request.
double cancelMicroseconds(kit::RPCConnection& plugin) {
  std::vector<double> times;
  for (int i = 0; i < bench::sized(500, 5); ++i) {
    platform::Semaphore answered;
    // The callback writes end and cancelled through references to this pass's locals; they may be
    // read, or go out of scope, only after answered.wait() returns.
    Clock::time_point end;
    bool cancelled = false;
    const auto id = plugin.request("query", kit::QueryParams{"hold", 20}, [&](kit::Outcome outcome) {
      // Taken first in the callback, so waking the waiting thread is not part of the time.
      end = Clock::now();
      cancelled = !outcome.isSuccess() && outcome.error() == kit::RPCError::cancelled();
      answered.signal();
    });
    // Let the query start waiting before it is cancelled.
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    // Started after the pause, which keeps those 300 microseconds out of the result.
    const auto t0 = Clock::now();
    plugin.notify("$/cancel", kit::CancelParams{id});
    answered.wait();
    if (!cancelled) std::fprintf(stderr, "a held query was not cancelled\n");
    times.push_back(std::chrono::duration<double, std::micro>(end - t0).count());
  }
  return median(std::move(times));
}

}  // namespace

int main(int, char** argv) {
  platform::ignoreSigpipe();
  platform::SpawnOptions options;
  // Resolving the link finds the plug-in beside this executable, whatever the working directory.
  options.program = (std::filesystem::canonical("/proc/self/exe").parent_path() / "test-plugin").string();
  options.input = options.output = platform::ChildStream::pipe;
  platform::SerialQueue exits("bench.exits");
  platform::Semaphore exited;
  auto spawned = platform::spawn(options, exits, [&](int) { exited.signal(); });
  // release() gives up each descriptor to the connection, leaving it a single owner. The child's
  // output is the end read here.
  auto plugin = kit::RPCConnection::make(platform::files::FileDescriptor(spawned.output.release()),
                                         platform::files::FileDescriptor(spawned.input.release()), "bench");
  plugin->start();
  plugin->request<kit::InitializeResult>(
      "initialize",
      kit::InitializeParams{.protocol = 1, .hostVersion = argv[0], .settings = {{"count", "20"}, {"hold", "hold"}}});

  std::printf("query_roundtrip_us_p50: %.1f\n", queryRoundTripMicroseconds(*plugin));
  std::printf("cancel_us_p50: %.1f\n", cancelMicroseconds(*plugin));
  plugin->close();
  // The exit handler refers to exited, so main must not return before it has run.
  exited.wait();
  return 0;
}
