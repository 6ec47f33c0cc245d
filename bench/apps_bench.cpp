// Application promotion: an index with 500 generated applications (desktop
// files under /apps, a tenth of them with Chinese names) and ordinary files
// (200 to a folder, about 24,000 entries in all), and a result of the 1,000
// entries whose names hold the query "pro", graded by the tier rule. Times
// listed (AppPromotion.hpp) for that query with two running applications and two
// chosen paths:
//   first_reading_us the first Han reading, with its one-time setup (done first)
//   promote_cold_us  the first call, which builds the keys of every application
//   promote_us       a later call (keys cached), median of 101 runs
//
// Given a path list (PathList.hpp), it also appends the list below "/" in a
// fresh index with the XDG application folders under /usr and times the
// first search of a session as the command line runs it (rankedSearch,
// under the index lock), then the same search again:
//   first_search_ms  the first search, which builds the application cache
//   next_search_ms   the same search again, which as a session's second plain
//                    search also builds the entries-by-name table
//   apps_rebuild_ms  the median of 21 rebuilds of the application cache
//                    (forced by a change of the single applications), the
//                    application folders by then found through the keys
//
//   bench-apps [LIST]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "PathList.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/AppPromotion.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"
#include "SorvenixCore/spelling/Pinyin.hpp"
#include "Timing.hpp"

namespace {

using sorvenix::core::FileIndex;
using sorvenix::core::IndexLock;
using sorvenix::core::NameBatch;
using sorvenix::core::SearchResult;

constexpr int kApps = 500;
constexpr std::size_t kResults = 1000;
constexpr const char* kQuery = "pro";

const std::vector<std::string> kWords = {
    "sound", "studio", "pro",     "photo",   "editor", "music",  "player", "text",    "code",    "terminal",
    "files", "mail",   "video",   "image",   "viewer", "office", "writer", "calc",    "draw",    "game",
    "chess", "map",    "weather", "clock",   "notes",  "tasks",  "remote", "desktop", "system",  "monitor",
    "disk",  "usage",  "archive", "manager", "paint",  "book",   "reader", "process", "project", "browser"};
const std::vector<std::string> kHan = {"音", "乐", "照", "片", "文", "件", "管", "理", "器", "浏", "览", "视", "频"};

double usSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

std::string capitalized(std::string word) {
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// A name of one to three words, spaced, camel-cased or reverse-DNS style.
std::string appName(std::mt19937& random, int i) {
  if (i % 10 == 9) {
    std::string han;
    const int length = 2 + static_cast<int>(random() % 3);
    for (int k = 0; k < length; ++k) han += kHan[random() % kHan.size()];
    return han;
  }
  const int count = 1 + static_cast<int>(random() % 3);
  std::vector<std::string> words;
  for (int k = 0; k < count; ++k) words.push_back(kWords[random() % kWords.size()]);
  std::string name;
  switch (random() % 3) {
    case 0:
      for (const std::string& w : words) name += (name.empty() ? "" : " ") + capitalized(w);
      break;
    case 1:
      for (const std::string& w : words) name += capitalized(w);
      break;
    default:
      name = "org.example";
      for (const std::string& w : words) name += "." + capitalized(w);
      break;
  }
  return name + " " + std::to_string(i);  // distinct names
}

std::int32_t addOne(FileIndex& index, NameBatch& batch, std::int32_t parent, const std::string& name, bool isDir) {
  batch.reset();
  batch.add(name, isDir, false);
  return index.append(batch, parent);
}

// The first and the next search of the list's index; false when the list
// cannot be read.
bool timeFirstSearch(const char* list) {
  FileIndex index("/");
  std::unique_lock<IndexLock> held(index.lock);
  index.appLocations = {"/root/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"};
  if (!sorvenix::bench::loadPathFile(list, index)) return false;
  constexpr const char* query = "terminal";
  std::size_t listedCount = 0;
  auto search = [&] { listedCount = sorvenix::core::rankedSearch(index, sorvenix::core::Query(query), {}).listed.size(); };
  const double firstMs = sorvenix::bench::millisecondsOf(search);
  const double nextMs = sorvenix::bench::millisecondsOf(search);
  int round = 0;
  const double rebuildMs = sorvenix::bench::medianMilliseconds(21, [&] {
    index.appExtras = {"/nowhere/" + std::to_string(round++) + ".desktop"};
    index.installedApps();
  });
  std::printf("list_entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("list_apps: %zu\n", index.installedApps().apps.size());
  std::printf("first_search_matches: %zu\n", listedCount);
  std::printf("first_search_ms: %.1f\n", firstMs);
  std::printf("next_search_ms: %.1f\n", nextMs);
  std::printf("apps_rebuild_ms: %.2f\n", rebuildMs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: bench-apps [LIST]\n");
    return 2;
  }
  FileIndex index("/bench");
  std::unique_lock<IndexLock> held(index.lock);
  index.appLocations = {"/bench/apps"};
  std::mt19937 random(42);
  NameBatch batch;

  const std::int32_t apps = addOne(index, batch, 0, "apps", true);
  std::vector<std::string> appPaths;
  for (int i = 0; i < kApps; ++i) {
    const std::string name = appName(random, i) + ".desktop";
    addOne(index, batch, apps, name, false);
    appPaths.push_back("/bench/apps/" + name);
  }
  // Ordinary files, 200 to a folder, until 1,000 names hold the query.
  const std::int32_t docs = addOne(index, batch, 0, "docs", true);
  std::int32_t folder = docs;
  int inFolder = 200;
  int folders = 0;
  auto nextFolder = [&]() {
    if (++inFolder < 200) return folder;
    inFolder = 0;
    return folder = addOne(index, batch, docs, "folder " + std::to_string(folders++), true);
  };
  auto holding = [&]() {
    std::size_t n = 0;
    for (std::int64_t id = 1; id < index.count(); ++id) n += index.foldedName(id).find(kQuery) != std::string::npos;
    return n;
  };
  std::size_t have = holding();
  for (int i = 0; have < kResults; ++i) {
    const std::string a = kWords[random() % kWords.size()];
    const std::string b = kWords[random() % kWords.size()];
    const std::string name = a + " " + b + " " + std::to_string(i) + ".txt";
    addOne(index, batch, nextFolder(), name, false);
    have += name.find(kQuery) != std::string::npos;
  }
  for (int i = 0; i < 20000; ++i) addOne(index, batch, nextFolder(), "other " + std::to_string(i) + ".dat", false);

  SearchResult result;
  for (std::int64_t id = 1; id < index.count(); ++id) {
    const std::string folded = index.foldedName(id);
    const std::size_t at = folded.find(kQuery);
    if (at == std::string::npos) continue;
    result.ids.push_back(static_cast<std::int32_t>(id));
    result.tiers.push_back(sorvenix::core::rawValue(sorvenix::core::matchTier(folded, at, 3)));
  }
  // Id order stands in for the sorted order: promotion does not look at it.

  const std::unordered_set<std::string> running{appPaths[3], appPaths[77]};
  const std::vector<std::string> chosen{index.path(result.ids[500]), index.path(result.ids[900])};

  // Readings set up their tables once, on first use.
  const auto t00 = std::chrono::steady_clock::now();
  sorvenix::core::Pinyin::readings("音");
  const double firstReadingUs = usSince(t00);

  // The ranked search parses the query once, for the search and the listing.
  const sorvenix::core::Query query(kQuery);
  SearchResult cold = result;
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::int32_t> order = listed(index, cold, query, running, chosen);
  const double coldUs = usSince(t0);

  std::vector<double> runs;
  for (int r = 0; r < 101; ++r) {
    SearchResult warm = result;
    const auto t1 = std::chrono::steady_clock::now();
    order = listed(index, warm, query, running, chosen);
    runs.push_back(usSince(t1));
  }
  SearchResult probe = result;
  const std::size_t promoted = promoteApps(index, probe, query, running);
  std::nth_element(runs.begin(), runs.begin() + 50, runs.end());

  std::printf("apps: %d\n", kApps);
  std::printf("results: %zu\n", result.ids.size());
  std::printf("promoted: %zu\n", promoted);
  std::printf("first_reading_us: %.0f\n", firstReadingUs);
  std::printf("promote_cold_us: %.0f\n", coldUs);
  std::printf("promote_us: %.1f\n", runs[50]);
  if (order.size() < result.ids.size()) return 1;
  return argc == 2 && !timeFirstSearch(argv[1]) ? 1 : 0;
}
