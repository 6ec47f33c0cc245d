// Scans a folder into a new index, saves it, and loads it back.
//
//   bench-scan ROOT [--threads N] [--save FILE]
//
// Prints one figure per line: entries, scan_s, walk_s (a plain 8-thread
// getdents64 walk of the same tree in the same run, after one warming walk),
// scan_cpu_s and walk_cpu_s (the CPU seconds, all threads, of the two),
// save_s, load_s, file_bytes, peak_rss_mb. Without --save the file goes to a
// temporary path that is removed afterwards. Listing errors are summed up on
// stderr.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"

using namespace sorvenix::core;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// User plus system CPU seconds of every thread of the process so far: on a
// busy machine the wall-clock figures wander with the load, these much less.
double cpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The plain walk the scan is measured against: 8 threads sharing one stack
// of folders, each folder read with getdents64 and nothing kept but a count.
// Returns the entries seen.
std::int64_t plainWalk(const std::string& root) {
  constexpr int kWalkers = 8;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> stack{root};
  std::int64_t busy = 0;
  std::atomic<std::int64_t> entries{0};
  auto walker = [&] {
    std::vector<char> buffer(64 * 1024);
    std::vector<std::string> found;
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return !stack.empty() || busy == 0; });
      if (stack.empty()) return;
      const std::string folder = std::move(stack.back());
      stack.pop_back();
      ++busy;
      lock.unlock();
      found.clear();
      std::int64_t seen = 0;
      const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        for (;;) {
          const long n = syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
          if (n <= 0) break;
          for (long at = 0; at < n;) {
            const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
            at += d->d_reclen;
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
            ++seen;
            if (d->d_type == DT_DIR)
              found.push_back(folder == "/" ? "/" + std::string(d->d_name) : folder + "/" + d->d_name);
          }
        }
        close(fd);
      }
      entries += seen;
      lock.lock();
      --busy;
      for (std::string& f : found) stack.push_back(std::move(f));
      changed.notify_all();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kWalkers; ++i) threads.emplace_back(walker);
  for (std::thread& t : threads) t.join();
  return entries.load();
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: bench-scan ROOT [--threads N] [--save FILE]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  std::string savePath;
  int threads = Scanner::defaultThreads;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--save") == 0 && i + 1 < argc) {
      savePath = argv[++i];
    } else if (argv[i][0] != '-' && root.empty()) {
      root = argv[i];
    } else {
      usage();
    }
  }
  if (root.empty() || threads < 0) usage();
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  const bool temporary = savePath.empty();
  if (temporary) {
    savePath = (std::filesystem::temp_directory_path() / ("bench-scan-" + std::to_string(getpid()) + ".bin")).string();
  }

  // The walk first, so that both read the tree from a warm cache.
  plainWalk(root);
  auto start = std::chrono::steady_clock::now();
  double cpuStart = cpuSeconds();
  const std::int64_t walked = plainWalk(root);
  const double walkSeconds = secondsSince(start);
  const double walkCpuSeconds = cpuSeconds() - cpuStart;

  auto index = std::make_unique<FileIndex>(root);
  Scanner scanner(*index, threads);
  start = std::chrono::steady_clock::now();
  cpuStart = cpuSeconds();
  scanner.scan({{root, 0}});
  const double scanSeconds = secondsSince(start);
  const double scanCpuSeconds = cpuSeconds() - cpuStart;
  index->trimCapacity();

  std::int64_t entries = 0;
  double saveSeconds = 0;
  {
    std::lock_guard lock(index->lock);
    entries = index->count();
    start = std::chrono::steady_clock::now();
    index->save(savePath);
    saveSeconds = secondsSince(start);
  }
  index.reset();

  start = std::chrono::steady_clock::now();
  auto loaded = FileIndex::load(savePath);
  const double loadSeconds = secondsSince(start);
  if (!loaded) {
    std::fprintf(stderr, "the saved file did not load\n");
    return 1;
  }
  struct stat st {};
  stat(savePath.c_str(), &st);
  if (temporary) unlink(savePath.c_str());

  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::int64_t failed = 0;
  for (const auto& [err, n] : scanner.errors()) {
    std::fprintf(stderr, "listing error %s: %lld folders\n", std::strerror(err), static_cast<long long>(n));
    failed += n;
  }
  std::fprintf(stderr, "plain walk: %lld entries\n", static_cast<long long>(walked));
  std::fprintf(stderr, "folders listed: %lld (%lld failed)\n", static_cast<long long>(scanner.dirs()),
               static_cast<long long>(failed));

  std::printf("entries: %lld\n", static_cast<long long>(entries));
  std::printf("scan_s: %.3f\n", scanSeconds);
  std::printf("walk_s: %.3f\n", walkSeconds);
  std::printf("scan_cpu_s: %.3f\n", scanCpuSeconds);
  std::printf("walk_cpu_s: %.3f\n", walkCpuSeconds);
  std::printf("save_s: %.3f\n", saveSeconds);
  std::printf("load_s: %.3f\n", loadSeconds);
  std::printf("file_bytes: %lld\n", static_cast<long long>(st.st_size));
  std::printf("peak_rss_mb: %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
