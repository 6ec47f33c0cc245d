// Scans a folder into a new index, saves it, and loads it back.
//
//   bench-scan ROOT [--threads N] [--save FILE]
//
// Prints one figure per line: entries, scan_s, save_s, load_s, file_bytes,
// peak_rss_mb. Without --save the file goes to a temporary path that is
// removed afterwards. Listing errors are summed up on stderr. Compare with
// `time find ROOT > /dev/null` run just before or after, on a warm cache.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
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

  auto index = std::make_unique<FileIndex>(root);
  Scanner scanner(*index, threads);
  auto start = std::chrono::steady_clock::now();
  scanner.scan({{root, 0}});
  const double scanSeconds = secondsSince(start);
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
  std::fprintf(stderr, "folders listed: %lld (%lld failed)\n", static_cast<long long>(scanner.dirs()),
               static_cast<long long>(failed));

  std::printf("entries: %lld\n", static_cast<long long>(entries));
  std::printf("scan_s: %.3f\n", scanSeconds);
  std::printf("save_s: %.3f\n", saveSeconds);
  std::printf("load_s: %.3f\n", loadSeconds);
  std::printf("file_bytes: %lld\n", static_cast<long long>(st.st_size));
  std::printf("peak_rss_mb: %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
