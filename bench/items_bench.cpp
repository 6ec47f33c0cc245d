// Plug-in items and queries through the host.
//
//   routed_query_ms_p50: a typed "kw:" line routed and answered by test-plugin
//                        (build/bin/test-plugin, installed and signed ad hoc,
//                        so it runs through the sandbox launcher where the
//                        kernel has Landlock) through PluginHost::query, 12
//                        answers shaped; the plug-in allows no caching, so
//                        every query reaches it. Median of 2,000 after 200 to
//                        warm up, the process already running.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "TestPluginBundle.hpp"
#include "plugin-host/PluginHost.hpp"

namespace {

using namespace sorvenix;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Returns false when the plug-in could not be set up or did not answer.
bool routedQuery() {
  char pattern[] = "/tmp/sorvenix-bench-items-XXXXXX";
  if (!mkdtemp(pattern)) return false;
  const std::string root = pattern;
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  const std::string id = "com.example.bench";
  if (!installTestPlugin(root + "/Plugins", id,
                         R"(,"query":{"modifier":"kw"},"provides":[{"kind":"test","title":"Test","answers":true}])")) {
    std::fprintf(stderr, "bench-items: test-plugin could not be installed\n");
    return false;
  }
  auto plugins = host::PluginHost::create(root + "/Plugins", std::nullopt, nullptr,
                                          std::make_shared<platform::security::MemorySecrets>(), "1.2.0", "en",
                                          [](const std::string&) {});
  bool answered = true;
  std::vector<double> times;
  for (int run = 0; run < 2200 && answered; ++run) {
    platform::Semaphore done;
    const auto begin = Clock::now();
    const auto routed = host::PluginHost::route("kw:weather in bern", plugins->modifiers());
    if (!routed) {
      answered = false;
      break;
    }
    plugins->query(*routed, 12, nullptr, [&](const host::PluginQueryOutcome& outcome) {
      answered = !outcome.isFailure() && outcome.items().size() == 12;
      done.signal();
    });
    done.wait();
    if (run >= 200) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  plugins->stopAll(10);
  std::filesystem::remove_all(root);
  if (!answered) {
    std::fprintf(stderr, "bench-items: the routed query was not answered\n");
    return false;
  }
  std::printf("routed_query_ms_p50: %.3f\n", median(times));
  return true;
}

}  // namespace

int main() { return routedQuery() ? 0 : 1; }
