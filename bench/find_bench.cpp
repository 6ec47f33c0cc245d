// bench-find LIST: the byte search over the names pool.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them). Their names are appended into an index in memory, folders
// before their contents; then a rare six-byte needle, whose first and last
// letters are common ones, is searched through the whole names pool:
//   pool_mb                 size of the names pool (10^6 bytes)
//   find_gb_per_s_1thread   FileIndex::find over the whole pool, one thread
//   pool_scan_ms            the parallel pool scan for the same needle, all processors
// Each timing is the median of `runs` runs.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>

#include "PathList.hpp"
#include "Timing.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/base/PoolScan.hpp"

using namespace sorvenix::core;

namespace {

constexpr int kRuns = 10;

}  // namespace

int main(int argc, char** argv) {
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-find");
  if (!args) return 2;
  const auto list = sorvenix::bench::readPathList(*args);
  if (!list) return 1;
  FileIndex index("/bench");
  std::lock_guard lock(index.lock);
  sorvenix::bench::loadPathList(*list, index);

  const std::uint8_t* pool = index.names.data();
  const std::int64_t total = index.names.count();
  const std::string needleText = "sqzjke";
  const std::span<const std::uint8_t> needle(reinterpret_cast<const std::uint8_t*>(needleText.data()),
                                             needleText.size());

  std::int64_t hits = 0;
  const double findSeconds = sorvenix::bench::medianOf(kRuns, [&] {
    hits = 0;
    std::int64_t from = 0;
    return sorvenix::bench::millisecondsOf([&] {
             while (auto c = FileIndex::find(needle, pool, from, total, total)) {
               ++hits;
               from = *c + 1;
             }
           }) /
           1e3;
  });

  std::atomic<std::int64_t> names{0};
  const std::span<const std::uint32_t> starts(index.nameStart.data(), static_cast<std::size_t>(index.nameCount()));
  const double scanSeconds = sorvenix::bench::medianOf(kRuns, [&] {
    names = 0;
    return sorvenix::bench::millisecondsOf(
               [&] { scanNamesPool(needle, pool, total, starts, {}, [&](std::int64_t, std::int64_t) { ++names; }); }) /
           1e3;
  });

  std::printf("runs: %d\n", kRuns);
  std::printf("pool_mb: %.1f\n", static_cast<double>(total) / 1e6);
  std::printf("find_gb_per_s_1thread: %.2f\n", static_cast<double>(total) / findSeconds / 1e9);
  std::printf("pool_scan_ms: %.2f\n", scanSeconds * 1e3);
  std::fprintf(stderr, "(needle \"%s\": %lld occurrences, %lld names; %lld names in the index)\n", needleText.c_str(),
               static_cast<long long>(hits), static_cast<long long>(names.load()),
               static_cast<long long>(index.nameCount()));
  return 0;
}
