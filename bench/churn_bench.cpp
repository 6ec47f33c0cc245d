// The index kept right while it is searched, changed and saved at once
// (make a tree with shared/bench/make-tree.py; the benchmark churns in a
// folder of its own inside it and beside it, and removes both at the end):
//
//   bench-churn [--live] TREE [SECONDS] [SEARCHERS]
//
// --live leaves the replay out (it takes minutes under a sanitizer).
// First the watcher's randomised replay (Tests/SorvenixCore/ChurnReplay.hpp)
// runs seeded scripts of changes on small trees, each batch's real kernel
// events handed to a watcher and the index compared with a fresh scan, with
// inotify and, where this process may use it, fanotify; a difference prints
// the script it shrank to and fails the run.
//
// Then sorvenixd's own index (app::AppIndex: the scan, the watcher and the
// save rule, here due after 1,000 changes and 20 ms without a watcher
// update, so that saves fall between the watcher's batches) keeps TREE. SEARCHERS threads (8)
// search in a loop as the agent service does (a ranked search and the paths
// of its first page): for SECONDS (30) with the tree still, then for
// SECONDS while one thread churns (files and folders made, filled, renamed,
// renamed over one another, moved out of the tree and back, removed) and
// another makes a marker file every 100 ms and searches for it until it is
// found. At the end, with the churn stopped and the watcher quiet, every
// indexed path is compared with a fresh scan of TREE: any difference is
// printed and the status is 1.
//
// Prints one figure per line:
//   replay_batches             batches replayed (all sources), each checked
//   still_search_ms_p50/p99/max  searches while nothing changes
//   churn_search_ms_p50/p99/max  searches during the churn
//   visible_ms_p50/p99/max     from a marker file's creation to the first
//                              search that finds it
//   churn_changes              changes the churn thread made
//   saves                      index files written during the churn
//   differences                indexed paths that differ from a fresh scan
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SorvenixCore/ChurnReplay.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"
#include "Timing.hpp"
#include "app/AppIndex.hpp"

using namespace sorvenix;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr const char* kQueries[] = {"libc",         "readme",   "share",         "ext:png icon", "*.so.1",
                                    "lib/python3 __init__", "!doc manual", "x86_64-linux-gnu", "conf",
                                    "zzzzqx"};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void printSpread(const std::string& name, const std::vector<double>& values) {
  std::printf("%s_p50: %.2f\n%s_p99: %.2f\n%s_max: %.2f\n", name.c_str(), percentile(values, 0.5), name.c_str(),
              percentile(values, 0.99), name.c_str(), values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()));
}

// ---- the replay ----

int replayBatches(const std::string& scratch, std::int64_t& batches) {
  using Source = platform::fileevents::EventStream::Source;
  const int perSeed = bench::sized(200, 6);
  const int seeds = bench::sized(8, 1);
  for (const Source source : {Source::inotify, Source::fanotify}) {
    core::testing::ChurnReplay replay(scratch, source);
    if (!replay.available()) continue;
    for (int seed = 1; seed <= seeds; ++seed) {
      if (const auto failure = replay.check(static_cast<std::uint64_t>(seed), perSeed, 4)) {
        std::fprintf(stderr, "replay (%s) left a difference: %s", source == Source::inotify ? "inotify" : "fanotify",
                     failure->text().c_str());
        return 1;
      }
      batches += perSeed;
    }
  }
  return 0;
}

// ---- the live run ----

// One agent search: the ranked search and the paths of its first page.
double searchOnce(core::FileIndex& index, const char* text) {
  const core::Query query(text);
  return bench::millisecondsOf([&] {
    core::withRankedSearch(index, query, {}, [&](const core::RankedResult& found) {
      std::size_t bytes = 0;
      for (std::size_t i = 0; i < found.listed.size() && i < 50; ++i) bytes += index.path(found.listed[i]).size();
      return bytes;
    });
  });
}

bool finds(core::FileIndex& index, const std::string& name) {
  const core::SearchHold hold(index);
  return !hold.index().search(name).ids.empty();
}

struct Searchers {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<double> times;  // guarded by mutex

  void run(core::FileIndex& index, int threads, double seconds) {
    stop = false;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        std::vector<double> mine;
        for (std::size_t q = static_cast<std::size_t>(t); !stop; ++q) {
          mine.push_back(searchOnce(index, kQueries[q % std::size(kQueries)]));
        }
        std::lock_guard lock(mutex);
        times.insert(times.end(), mine.begin(), mine.end());
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& thread : pool) thread.join();
  }
};

// Makes a marker every 100 ms and times how long searches take to find it.
void markers(core::FileIndex& index, const std::string& folder, std::atomic<bool>& stop, std::vector<double>& delays) {
  for (int k = 0; !stop; ++k) {
    const std::string name = "qzmarker" + std::to_string(k) + "x" + std::to_string(getpid());
    const std::string path = folder + "/" + name;
    const Clock::time_point made = Clock::now();
    close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    while (!finds(index, name)) {
      if (Clock::now() - made > std::chrono::seconds(20)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delays.push_back(ms(Clock::now() - made));
    unlink(path.c_str());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Changes below the churn folder, and moves to and from the folder beside
// the tree, as fast as they come, with short pauses now and then.
std::int64_t churn(const core::testing::ChurnDisk& disk, std::atomic<bool>& stop) {
  core::testing::ChurnGenerator generator(7);
  std::int64_t changes = 0;
  for (int round = 0; !stop; ++round) {
    changes += static_cast<std::int64_t>(generator.steps(disk, 1).size());
    // A bounded area: when it has grown, some of it goes.
    if (disk.contents().files.size() > 400) {
      for (const std::string& folder : disk.contents().folders) {
        if (folder.starts_with("root/") && std::count(folder.begin(), folder.end(), '/') == 1) {
          disk.apply({core::testing::ChurnStep::Kind::remove, folder, {}});
          ++changes;
          break;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 200 < 150 ? 2 : 20));
  }
  return changes;
}

// Changes of the index file's identity: the saves made since the last call.
struct SaveCounter {
  explicit SaveCounter(std::string path) : path_(std::move(path)) {}
  std::atomic<bool> stop{false};
  std::int64_t saves = 0;
  void run() {
    ino_t last = inode();
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const ino_t now = inode();
      if (now != 0 && now != last) ++saves;
      last = now;
    }
  }

 private:
  ino_t inode() const {
    struct stat st {};
    return stat(path_.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  std::string path_;
};

std::int64_t differences(core::FileIndex& index) {
  const core::testing::ChurnDifference d = core::testing::differenceFromAFreshScan(index);
  if (!d.empty()) {
    std::string text = d.text();
    if (text.size() > 4000) text.resize(4000);
    std::fprintf(stderr, "the index differs from a fresh scan:\n%s", text.c_str());
  }
  return static_cast<std::int64_t>(d.ghosts.size() + d.lost.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  const bool liveOnly = !arguments.empty() && arguments.front() == "--live";
  if (liveOnly) arguments.erase(arguments.begin());
  if (arguments.empty()) {
    std::fprintf(stderr, "usage: bench-churn [--live] TREE [SECONDS] [SEARCHERS]\n");
    return 2;
  }
  const std::string tree = fs::canonical(arguments[0]).string();
  const double seconds = bench::sized(arguments.size() > 1 ? std::atof(arguments[1].c_str()) : 30.0, 2.0);
  const int searchers = arguments.size() > 2 ? std::atoi(arguments[2].c_str()) : 8;
  const std::string scratch = tree + "-churn";  // beside the tree, on its file system
  fs::remove_all(scratch);
  fs::create_directories(scratch + "/replay");

  std::int64_t batches = 0;
  if (!liveOnly && replayBatches(scratch + "/replay", batches) != 0) return 1;
  std::printf("replay_batches: %lld\n", static_cast<long long>(batches));

  app::Options options;
  options.root = tree;
  options.indexURL = scratch + "/index.bin";
  options.threads = 4;
  const core::testing::ChurnDisk disk(tree + "/churn-area", scratch + "/away");
  disk.makeStartingTree();
  fs::create_directories(tree + "/churn-markers");
  auto appIndex = app::AppIndex::open(options, app::AppIndex::SaveRule{1'000, 0.02});
  appIndex->start();
  const std::shared_ptr<core::FileIndex> index = appIndex->index();
  // Ready once the scan has ended and the watcher follows: a file made now is found.
  while (!appIndex->isReady()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::string ready = tree + "/churn-markers/qzready";
  close(open(ready.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  while (!finds(*index, "qzready")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  unlink(ready.c_str());

  Searchers still;
  still.run(*index, searchers, seconds);

  Searchers during;
  std::atomic<bool> stop{false};
  std::vector<double> delays;
  std::int64_t changes = 0;
  SaveCounter saves(options.indexURL);
  std::thread saving([&] { saves.run(); });
  std::thread churning([&] { changes = churn(disk, stop); });
  std::thread marking([&] { markers(*index, tree + "/churn-markers", stop, delays); });
  during.run(*index, searchers, seconds);
  stop = true;
  churning.join();
  marking.join();
  saves.stop = true;
  saving.join();

  // Quiet: the watcher has applied everything once a marker made last is found.
  const std::string last = tree + "/churn-markers/qzlast";
  close(open(last.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  while (!finds(*index, "qzlast")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  unlink(last.c_str());
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const std::int64_t differing = differences(*index);

  printSpread("still_search_ms", still.times);
  printSpread("churn_search_ms", during.times);
  printSpread("visible_ms", delays);
  std::printf("churn_changes: %lld\nsaves: %lld\ndifferences: %lld\n", static_cast<long long>(changes),
              static_cast<long long>(saves.saves), static_cast<long long>(differing));
  appIndex->stop();
  fs::remove_all(tree + "/churn-area");
  fs::remove_all(tree + "/churn-markers");
  fs::remove_all(scratch);
  return differing == 0 ? 0 : 1;
}
