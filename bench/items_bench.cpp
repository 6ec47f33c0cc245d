// Plug-in items: the item registry's search over many published items.
//
//   registry_search_ms_p50: a two-word query over 100,000 items of three
//   providers (titles and subtitles of everyday words, about one in six
//   holding both words), best 50 kept.
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "Timing.hpp"
#include "plugin-host/ItemRegistry.hpp"

namespace {

using sorvenix::host::ItemRegistry;
using sorvenix::kit::Item;
using sorvenix::kit::ItemsChangedParams;

constexpr std::size_t itemCount = 100'000;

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
      "Team",    "meeting", "Budget",  "review", "Café",     "Lunch",   "Plan",     "Quarterly", "report",
      "Call",    "with",    "Anna",    "Jörg",   "Dentist",  "Project", "Kick-off", "Weekly",    "sync",
      "Invoice", "March",   "Travel",  "Berlin", "Zürich",   "notes",   "Design",   "draft",     "Shopping",
      "list",    "Garden",  "Renew",   "passport", "Yoga",   "class",   "Birthday", "party",     "Offsite"};
  const std::vector<std::string> providers = {"com.example.calendar", "com.example.notes", "com.example.settings"};
  auto registry = ItemRegistry::create("/nonexistent/sorvenix-bench-items");
  Words random;
  for (std::size_t p = 0; p < providers.size(); ++p) {
    ItemsChangedParams change{.upsert = {}, .remove = {}, .all = true};
    for (std::size_t n = p; n < itemCount; n += providers.size()) {
      std::string title = random.pick(words) + " " + random.pick(words) + " " + random.pick(words);
      std::string subtitle = random.pick(words) + " " + random.pick(words) + " " + std::to_string(n);
      change.upsert.push_back(Item{.id = std::to_string(n), .kind = "note", .title = std::move(title),
                                   .subtitle = std::move(subtitle), .modified = static_cast<double>(n % 9973),
                                   .url = std::nullopt});
    }
    registry->apply(change, providers[p]);
  }
  const std::set<std::string> searched(providers.begin(), providers.end());
  std::size_t found = 0;
  const double ms = sorvenix::bench::medianMilliseconds(31, [&] { found = registry->search("team MEET", searched, 50).size(); });
  if (found == 0) std::fprintf(stderr, "registry search found nothing\n");
  std::printf("registry_search_ms_p50: %.3f\n", ms);
}

}  // namespace

int main() {
  registrySearch();
  return 0;
}
