// bench-find LIST: the byte search over the names pool.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them). Their names are appended into an index in memory, folders
// before their contents; then a rare six-byte needle, whose first and last
// letters are common ones, is searched through the whole names pool:
//   pool_mb                 size of the names pool (10^6 bytes)
//   find_gb_per_s_1thread   FileIndex::find over the whole pool, one thread
//   pool_scan_ms            the parallel pool scan for the same needle, all processors
// Each timing is the best of several runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "PathList.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/base/PoolScan.hpp"

using namespace sorvenix::core;

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

bool load(const char* listPath, FileIndex& index) { return sorvenix::bench::loadPathList(listPath, index); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-find LIST\n");
    return 2;
  }
  FileIndex index("/bench");
  std::lock_guard lock(index.lock);
  if (!load(argv[1], index)) {
    std::fprintf(stderr, "bench-find: cannot read %s\n", argv[1]);
    return 1;
  }

  const std::uint8_t* pool = index.names.data();
  const std::int64_t total = index.names.count();
  const std::string needleText = "sqzjke";
  const std::span<const std::uint8_t> needle(reinterpret_cast<const std::uint8_t*>(needleText.data()),
                                             needleText.size());

  double bestFind = 1e9;
  std::int64_t hits = 0;
  for (int run = 0; run < 10; ++run) {
    hits = 0;
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t from = 0;
    while (auto c = FileIndex::find(needle, pool, from, total, total)) {
      ++hits;
      from = *c + 1;
    }
    bestFind = std::min(bestFind, seconds(std::chrono::steady_clock::now() - t0));
  }

  double bestScan = 1e9;
  std::atomic<std::int64_t> names{0};
  const std::span<const std::uint32_t> starts(index.nameStart.data(), static_cast<std::size_t>(index.nameCount()));
  for (int run = 0; run < 10; ++run) {
    names = 0;
    const auto t0 = std::chrono::steady_clock::now();
    scanNamesPool(needle, pool, total, starts, {}, [&](std::int64_t, std::int64_t) { ++names; });
    bestScan = std::min(bestScan, seconds(std::chrono::steady_clock::now() - t0));
  }

  std::printf("pool_mb: %.1f\n", static_cast<double>(total) / 1e6);
  std::printf("find_gb_per_s_1thread: %.2f\n", static_cast<double>(total) / bestFind / 1e9);
  std::printf("pool_scan_ms: %.2f\n", bestScan * 1e3);
  std::fprintf(stderr, "(needle \"%s\": %lld occurrences, %lld names; %lld names in the index)\n", needleText.c_str(),
               static_cast<long long>(hits), static_cast<long long>(names.load()),
               static_cast<long long>(index.nameCount()));
  return 0;
}
