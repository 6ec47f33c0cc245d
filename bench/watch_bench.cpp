// The watcher keeping an index of a tree current (make one with
// shared/bench/make-tree.py; the benchmark adds files to it and removes them
// again):
//
//   bench-watch ROOT [--inotify]
//
// Prints one figure per line:
//   rescan_ms           a full scan of the tree (16 threads), which also
//                       builds the index the watcher keeps
//   create_to_index_ms  median of 50 single file creations, each in a folder
//                       of its own, from close() to the entry being live
//                       (latency 0.05 s)
//   burst_10k_ms        10,000 files created in 100 folders, from the first
//                       creation until all are live
//   idle_cpu_pct        the watcher's CPU time over 30 s, in % of one core,
//                       while a helper thread creates and removes 3,000
//                       files a second in a folder beside ROOT (on the
//                       same file system, outside the root)
//   replay_ms           history replay after 100 folders were changed while
//                       no watcher ran, from start() to its end
// --inotify makes the stream use inotify instead of fanotify.
#include <fcntl.h>
#include <libgen.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileEvents/EventIds.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "Timing.hpp"

using namespace sorvenix::core;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void makeFile(const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)); }

// Live folders of the index, `count` of them spread over its whole range.
std::vector<std::string> spreadFolders(FileIndex& index, std::size_t count) {
  std::lock_guard lock(index.lock);
  std::vector<std::int32_t> folders;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if ((index.flags[id] & (FileIndex::dirFlag | FileIndex::deletedFlag)) == FileIndex::dirFlag) folders.push_back(id);
  }
  std::vector<std::string> chosen;
  if (folders.size() < count) return chosen;
  for (std::size_t k = 0; k < count; ++k) chosen.push_back(index.path(folders[k * folders.size() / count]));
  return chosen;
}

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's CPU time over `seconds`, less the helper's, while a helper
// thread creates and removes `perSecond` files a second in a fresh folder
// beside root; in % of one core, or nullopt when no folder could be made
// there. Nothing else of the process runs meanwhile but the watcher.
std::optional<double> idleCpuPercent(const std::string& root, int seconds, int perSecond) {
  std::string beside = root;
  std::string elsewhere = std::string(dirname(beside.data())) + "/.bench-watch-elsewhere-XXXXXX";
  if (!mkdtemp(elsewhere.data())) return std::nullopt;
  double helperCpu = 0;
  const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  std::thread helper([&] {
    const double own0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    constexpr int ticksPerSecond = 100;
    const Clock::time_point start = Clock::now();
    int made = 0;
    for (int tick = 0; tick < seconds * ticksPerSecond; ++tick) {
      for (int k = 0; k < perSecond / ticksPerSecond; ++k, ++made) {
        const std::string path = elsewhere + "/f" + std::to_string(made % 64);
        makeFile(path);
        unlink(path.c_str());
      }
      std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 / ticksPerSecond) * (tick + 1));
    }
    helperCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - own0;
  });
  helper.join();
  const double watcherCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - helperCpu;
  rmdir(elsewhere.c_str());
  return 100.0 * watcherCpu / seconds;
}

// What the watcher has appended: entries whose names start with a prefix,
// and the moment a given name appeared.
class Appended {
 public:
  explicit Appended(FileIndex& index) : index_(index) {}

  std::function<void(Watcher::EntryRange)> callback() {
    return [this](Watcher::EntryRange range) {
      const Clock::time_point now = Clock::now();
      std::lock_guard indexLock(index_.lock);
      std::lock_guard lock(mutex_);
      for (std::int32_t id = range.lowerBound; id < range.upperBound; ++id) {
        const std::string_view name = index_.nameBytes(id);
        if (name == awaited_) seen_ = now;
        if (!prefix_.empty() && name.starts_with(prefix_)) ++counted_;
      }
      changed_.notify_all();
    };
  }

  void await(const std::string& name) {
    std::lock_guard lock(mutex_);
    awaited_ = name;
    seen_.reset();
  }
  std::optional<Clock::time_point> waitSeen() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return seen_.has_value(); });
    return seen_;
  }

  void count(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    prefix_ = prefix;
    counted_ = 0;
  }
  bool waitCount(std::int64_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return counted_ >= n; });
  }

 private:
  FileIndex& index_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  std::string awaited_;
  std::optional<Clock::time_point> seen_;
  std::string prefix_;
  std::int64_t counted_ = 0;
};

std::unique_ptr<Watcher> startWatcher(FileIndex& index, std::function<void(std::int64_t)> onHistoryDone,
                                      std::function<void(Watcher::EntryRange)> onUpdate) {
  auto watcher = std::make_unique<Watcher>(index, Scanner::defaultThreads,
                                           [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  watcher->latency = 0.05;
  watcher->onHistoryDone = std::move(onHistoryDone);
  watcher->onUpdate = std::move(onUpdate);
  std::uint64_t since;
  {
    std::lock_guard lock(index.lock);
    since = index.lastEventId;
  }
  watcher->start(since);
  return watcher;
}

// Signals the end of the first history replay.
struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::int64_t> changes;
  std::function<void(std::int64_t)> callback() {
    return [this](std::int64_t n) {
      std::lock_guard lock(mutex);
      changes = n;
      changed.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] { return changes.has_value(); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--inotify") == 0) {
      setenv("SORVENIX_FILE_EVENTS", "inotify", 1);
    } else if (argv[i][0] != '-' && root.empty()) {
      root = argv[i];
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::fprintf(stderr, "usage: bench-watch ROOT [--inotify]\n");
    return 2;
  }
  if (root.size() > 1 && root.back() == '/') root.pop_back();

  FileIndex index(root);
  index.lastEventId = sorvenix::platform::fileevents::currentEventId();
  auto t0 = Clock::now();
  {
    Scanner scanner(index, Scanner::defaultThreads);
    scanner.scan({{root, 0}});
  }
  std::printf("entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("rescan_ms: %.1f\n", ms(Clock::now() - t0));

  const std::size_t spread = sorvenix::bench::sized<std::size_t>(100, 10);
  const std::vector<std::string> folders = spreadFolders(index, spread);
  if (folders.empty()) {
    std::fprintf(stderr, "the tree has fewer than %zu folders\n", spread);
    return 1;
  }
  Appended appended(index);
  Done started;
  auto watcher = startWatcher(index, started.callback(), appended.callback());
  if (!started.wait()) {
    std::fprintf(stderr, "the watcher did not start\n");
    return 1;
  }

  // Single creations, each past the latency of the one before, so that
  // each opens a batch of its own.
  std::vector<double> delays;
  std::vector<std::string> made;
  for (int i = 0; i < sorvenix::bench::sized(50, 3); ++i) {
    const std::string name = "bench-watch-" + std::to_string(i);
    const std::string path = folders[static_cast<std::size_t>(i) * 2] + "/" + name;
    appended.await(name);
    makeFile(path);
    const Clock::time_point closed = Clock::now();
    made.push_back(path);
    const auto seen = appended.waitSeen();
    if (!seen) {
      std::printf("create_to_index_ms: lost\n");
      return 1;
    }
    delays.push_back(ms(*seen - closed));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  std::sort(delays.begin(), delays.end());
  std::printf("create_to_index_ms: %.2f\n", delays[delays.size() / 2]);

  const std::string prefix = "bench-watch-burst-";
  appended.count(prefix);
  const int burst = sorvenix::bench::sized(10'000, 50);
  t0 = Clock::now();
  for (int f = 0; f < burst; ++f) {
    const std::string path = folders[static_cast<std::size_t>(f) % folders.size()] + "/" + prefix + std::to_string(f);
    makeFile(path);
    made.push_back(path);
  }
  if (appended.waitCount(burst)) {
    std::printf("burst_10k_ms: %.1f\n", ms(Clock::now() - t0));
  } else {
    std::printf("burst_10k_ms: lost\n");
  }

  // Back to the tree as it was; then the folders changed by that are left
  // out of the replay by more than its 2 s of slack, and a last file whose
  // entry shows that the watcher has handled everything before it.
  for (const std::string& path : made) unlink(path.c_str());
  made.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const std::string sentinel = root + "/bench-watch-sentinel";
  appended.await("bench-watch-sentinel");
  makeFile(sentinel);
  if (!appended.waitSeen()) std::fprintf(stderr, "the sentinel was not seen\n");
  if (const auto idle = idleCpuPercent(root, sorvenix::bench::sized(30, 1), 3000)) {
    std::printf("idle_cpu_pct: %.2f\n", *idle);
  } else {
    std::printf("idle_cpu_pct: no folder beside the root\n");
  }
  watcher->stop();
  watcher.reset();
  unlink(sentinel.c_str());

  for (std::size_t k = 0; k < folders.size(); ++k) {
    const std::string path = folders[k] + "/bench-watch-replay-" + std::to_string(k);
    makeFile(path);
    made.push_back(path);
  }
  Done replayed;
  t0 = Clock::now();
  watcher = startWatcher(index, replayed.callback(), nullptr);
  if (replayed.wait()) {
    std::printf("replay_ms: %.1f\n", ms(Clock::now() - t0));
    std::fprintf(stderr, "replay changes: %lld\n", static_cast<long long>(*replayed.changes));
  } else {
    std::printf("replay_ms: lost\n");
  }
  watcher->stop();
  for (const std::string& path : made) unlink(path.c_str());
  return 0;
}
