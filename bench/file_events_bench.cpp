// Costs of the file-event layer on a tree (make one with
// shared/bench/make-tree.py):
//   bench-file-events ROOT
// prints the history sweep by walking the tree and by the known folders
// (median of 5), the start of a stream from sinceNow per source (arming:
// inotify walks and watches every folder), and the median of 50 single file
// creations from close() to the event's delivery per source (latency 0.05 s),
// and the time from the first of 10,000 file creations spread over 100 new
// folders to the delivery of the last event.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileEvents/EventStream.hpp"
#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEvents/HistorySweep.hpp"
#include "Timing.hpp"

namespace {

using namespace sorvenix::platform;
using namespace sorvenix::platform::fileevents;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double medianOf(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    body();
    times.push_back(ms(Clock::now() - t0));
  }
  return median(times);
}

class AllFolders : public fileevents::FolderVisitor {
 public:
  bool visit(const std::string& path, int) override {
    std::lock_guard lock(mutex);
    folders.push_back(path);
    return true;
  }
  std::mutex mutex;
  std::vector<std::string> folders;
};

// Waits for the event of each file made, one at a time.
void creations(const std::string& root, bool inotify, const char* label) {
  std::mutex mutex;
  std::condition_variable arrived;
  std::string awaited;
  Clock::time_point seen;
  EventStream::Options options;
  options.root = root;
  options.latency = 0.05;
  options.forceInotify = inotify;
  EventStream stream(options, [&](std::vector<FileEvent> batch) {
    std::lock_guard lock(mutex);
    for (const FileEvent& e : batch) {
      if (e.path == awaited) {
        seen = Clock::now();
        arrived.notify_all();
      }
    }
  });
  const auto t0 = Clock::now();
  if (stream.start() != 0 || (stream.source() == EventStream::Source::inotify) != inotify) {
    std::printf("%s_start_ms: unavailable\n", label);
    return;
  }
  std::printf("%s_start_ms: %.1f\n", label, ms(Clock::now() - t0));
  std::vector<double> delays;
  const int files = sorvenix::bench::sized(50, 3);
  for (int i = 0; i < files; ++i) {
    const std::string path = root + "/bench-file-events-" + std::to_string(i);
    std::unique_lock lock(mutex);
    awaited = path;
    seen = {};
    lock.unlock();
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    close(fd);
    const auto closed = Clock::now();
    lock.lock();
    if (!arrived.wait_for(lock, std::chrono::seconds(5), [&] { return seen != Clock::time_point{}; })) {
      std::printf("%s_create_to_event_ms: lost\n", label);
      return;
    }
    delays.push_back(ms(seen - closed));
    lock.unlock();
    // Past the latency, so that the next creation opens a batch of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  for (int i = 0; i < files; ++i) unlink((root + "/bench-file-events-" + std::to_string(i)).c_str());
  std::printf("%s_create_to_event_ms: %.2f\n", label, median(delays));
}

// Counts the distinct paths delivered below a folder.
void burst(const std::string& root, bool inotify, const char* label) {
  const std::string top = root + "/bench-file-events-burst";
  std::filesystem::remove_all(top);
  std::mutex mutex;
  std::condition_variable arrived;
  std::set<std::string> paths;
  EventStream::Options options;
  options.root = root;
  options.latency = 0.05;
  options.forceInotify = inotify;
  EventStream stream(options, [&](std::vector<FileEvent> batch) {
    std::lock_guard lock(mutex);
    for (const FileEvent& e : batch) {
      if (e.path.starts_with(top)) paths.insert(e.path);
    }
    arrived.notify_all();
  });
  if (stream.start() != 0 || (stream.source() == EventStream::Source::inotify) != inotify) return;
  const auto waitFor = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return paths.size() >= count; });
  };
  // Each level is made once the stream has seen the one above: contents
  // made before that are read by the consumer, not reported one by one.
  const int folders = sorvenix::bench::sized(100, 5);
  const int files = sorvenix::bench::sized(10'000, 50);
  mkdir(top.c_str(), 0755);
  const bool topSeen = waitFor(1);
  for (int d = 0; d < folders; ++d) mkdir((top + "/d" + std::to_string(d)).c_str(), 0755);
  if (!topSeen || !waitFor(1 + folders)) {
    std::printf("%s_burst_10k_ms: lost\n", label);
    std::filesystem::remove_all(top);
    return;
  }
  const auto t0 = Clock::now();
  for (int f = 0; f < files; ++f) {
    const std::string path = top + "/d" + std::to_string(f % folders) + "/f" + std::to_string(f);
    close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  if (waitFor(static_cast<std::size_t>(1 + folders + files))) {
    std::printf("%s_burst_10k_ms: %.1f\n", label, ms(Clock::now() - t0));
  } else {
    std::printf("%s_burst_10k_ms: lost\n", label);
  }
  stream.stop();
  std::filesystem::remove_all(top);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-file-events ROOT\n");
    return 2;
  }
  const std::string root = argv[1];
  AllFolders all;
  fileevents::walkFolders({root}, {}, all);
  std::printf("folders: %zu\n", all.folders.size());

  fileevents::SweepPlan walk;
  walk.root = root;
  walk.changedSince = INT64_MAX;  // reports nothing: the cost of looking
  std::printf("history_walk_ms: %.1f\n", medianOf(sorvenix::bench::sized(5, 1), [&] { fileevents::sweep(walk); }));
  fileevents::SweepPlan known = walk;
  known.knownFolders = &all.folders;
  std::printf("history_known_ms: %.1f\n", medianOf(sorvenix::bench::sized(5, 1), [&] { fileevents::sweep(known); }));

  creations(root, false, "fanotify");
  creations(root, true, "inotify");
  burst(root, false, "fanotify");
  burst(root, true, "inotify");
  return 0;
}
