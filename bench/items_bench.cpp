// Plug-in items and queries through the host.
//
//   registry_search_ms_p50: a two-word query over 100,000 items of three
//                        providers (titles and subtitles of everyday words,
//                        about one in six holding both words), best 50 kept.
//   routed_query_ms_p50: a typed "kw:" line routed and answered by test-plugin
//                        (build/bin/test-plugin, installed and signed ad hoc,
//                        so it runs through the sandbox launcher where the
//                        kernel has Landlock) through PluginHost::query, 12
//                        answers shaped; the plug-in allows no caching, so
//                        every query reaches it. Median of 2,000 after 200 to
//                        warm up, the process already running.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "TestPluginBundle.hpp"
#include "Timing.hpp"
#include "plugin-host/ItemRegistry.hpp"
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
  const int warm = bench::sized(200, 2);
  const int timed = bench::sized(2000, 10);
  std::vector<double> times;
  for (int run = 0; run < warm + timed && answered; ++run) {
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
    if (run >= warm) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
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

using sorvenix::host::ItemRegistry;
using sorvenix::kit::Item;
using sorvenix::kit::ItemsChangedParams;

const std::size_t itemCount = sorvenix::bench::sized<std::size_t>(100'000, 3'000);

// Deterministic words, so that every run searches the same items.
struct Words {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::string pick(const std::vector<std::string>& list) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return list[(state >> 33) % list.size()];
  }
};

void registrySearch() {
  const std::vector<std::string> words = {
      "Team",    "meeting", "Budget", "review",   "Café",    "Lunch",   "Plan",     "Quarterly", "report",
      "Call",    "with",    "Anna",   "Jörg",     "Dentist", "Project", "Kick-off", "Weekly",    "sync",
      "Invoice", "March",   "Travel", "Berlin",   "Zürich",  "notes",   "Design",   "draft",     "Shopping",
      "list",    "Garden",  "Renew",  "passport", "Yoga",    "class",   "Birthday", "party",     "Offsite"};
  const std::vector<std::string> providers = {"com.example.calendar", "com.example.notes", "com.example.settings"};
  auto registry = ItemRegistry::create("/nonexistent/sorvenix-bench-items");
  Words random;
  for (std::size_t p = 0; p < providers.size(); ++p) {
    ItemsChangedParams change{.upsert = {}, .remove = {}, .all = true};
    for (std::size_t n = p; n < itemCount; n += providers.size()) {
      std::string title = random.pick(words) + " " + random.pick(words) + " " + random.pick(words);
      std::string subtitle = random.pick(words) + " " + random.pick(words) + " " + std::to_string(n);
      change.upsert.push_back(Item{.id = std::to_string(n),
                                   .kind = "note",
                                   .title = std::move(title),
                                   .subtitle = std::move(subtitle),
                                   .modified = static_cast<double>(n % 9973),
                                   .url = std::nullopt});
    }
    registry->apply(change, providers[p]);
  }
  const std::set<std::string> searched(providers.begin(), providers.end());
  std::size_t found = 0;
  const double ms = sorvenix::bench::medianMilliseconds(
      sorvenix::bench::sized(31, 3), [&] { found = registry->search("team MEET", searched, 50).size(); });
  if (found == 0) std::fprintf(stderr, "registry search found nothing\n");
  std::printf("registry_search_ms_p50: %.3f\n", ms);
}

}  // namespace

int main() {
  registrySearch();
  return routedQuery() ? 0 : 1;
}
