// The plug-in host starting and serving test-plugin (build/bin/test-plugin,
// signed ad hoc and installed in a temporary plug-ins folder, so that it
// starts through the sandbox launcher where the kernel has Landlock):
//
//   cold_start_ms:      from withRunning to the first body, which receives
//                       the started process (signature check, spawn,
//                       sandbox, "initialize"); median of 20 starts
//   signature_check_ms: the signature check alone (a part of a cold start)
//   warm_query_us_p50:  a "query" of 12 answers sent to the running plug-in
//                       through withRunning, to its decoded answer; median
//                       of 2,000 after 200 to warm up
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "Platform/Security/Signatures/Signer.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"
#include "TestPluginBundle.hpp"
#include "Timing.hpp"

namespace {

using namespace sorvenix;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

std::shared_ptr<host::PluginProcess> startTimed(host::PluginHost& plugins, const host::InstalledPlugin& plugin,
                                                double& milliseconds) {
  std::promise<std::shared_ptr<host::PluginProcess>> started;
  const auto begin = Clock::now();
  plugins.withRunning(plugin, [&](std::shared_ptr<host::PluginProcess> process) {
    milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    started.set_value(std::move(process));
  });
  return started.get_future().get();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/sorvenix-bench-host-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::string root = pattern;
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  const std::string id = "com.example.bench";
  if (!installTestPlugin(root + "/Plugins", id, ",\"query\":{\"modifier\":\"t\"}")) {
    std::fprintf(stderr, "bench-host: test-plugin could not be installed\n");
    return 1;
  }
  auto plugins = host::PluginHost::create(root + "/Plugins", std::nullopt, nullptr,
                                          std::make_shared<platform::security::MemorySecrets>(), "1.2.0", "en",
                                          [](const std::string&) {});
  const host::InstalledPlugin plugin = *plugins->plugin(id);

  const int runs = bench::sized(20, 2);
  std::vector<double> starts;
  for (int run = 0; run < runs; ++run) {
    double milliseconds = 0;
    const auto process = startTimed(*plugins, plugin, milliseconds);
    if (!process) {
      std::fprintf(stderr, "bench-host: the plug-in did not start\n");
      return 1;
    }
    starts.push_back(milliseconds);
    plugins->stop(id);
    process->waitForExit(std::chrono::seconds(10));
  }
  std::printf("cold_start_ms: %.2f\n", median(starts));
  std::vector<double> checks;
  for (int run = 0; run < runs; ++run) {
    const auto begin = Clock::now();
    host::verifySignature(plugin.executable(), plugin.manifest, true);
    checks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  std::printf("signature_check_ms: %.2f\n", median(checks));

  double ignored = 0;
  startTimed(*plugins, plugin, ignored);
  const kit::QueryParams params{"weather", 12};
  const int warmQueries = bench::sized(200, 2);
  const int timedQueries = bench::sized(2000, 10);
  std::vector<double> queries;
  for (int run = 0; run < warmQueries + timedQueries; ++run) {
    platform::Semaphore done;
    const auto begin = Clock::now();
    plugins->withRunning(plugin, [&](std::shared_ptr<host::PluginProcess> process) {
      process->connection()->request(kit::PluginProtocol::query, params, [&](const kit::Outcome& outcome) {
        (void)outcome.value<kit::QueryResult>();
        done.signal();
      });
    });
    done.wait();
    if (run >= warmQueries) queries.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  std::printf("warm_query_us_p50: %.1f\n", median(queries));
  plugins->stopAll(10);
  std::filesystem::remove_all(root);
  return 0;
}
