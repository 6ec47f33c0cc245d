// bench-search LIST [--repeat N]: the text search over an index of a path
// list (PathList.hpp). Its names are appended into an index in memory, folders
// before their contents; then each query below is searched 20 times, under
// the index lock as the command line searches, after one untimed search that
// brings the index's caches (romanized spellings, applications) up to date.
// First entries and pool_scan_ms (the median of parallel scans of the whole
// names pool for a needle that occurs nowhere: the floor of a plain query);
// then one line per query:
//   query: "<q>" matches: N p50_ms: X p90_ms: Y pool_p50_ms: Z
// N is the number of entries found; X and Y the median and 90th percentile
// (nearest rank) of the 20 times. The results are not sorted. A pool scan is
// timed before each run of a query, Z being their median and pool_scan_ms
// that of all of them: on a shared or virtual machine the same scan can take
// twice as long a second later, so a floor timed once, apart from the
// queries, is no measure for them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"
#include "PathList.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "Timing.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

using namespace sorvenix::core;

namespace {

constexpr const char* queries[] = {
    "libc", "readme", "share", "x86_64-linux-gnu", "ext:png icon", "*.so.1", "lib/python3 __init__",
    "!doc manual", "zzzzqx",
};
constexpr int runs = 20;

// The nearest-rank percentile p (0 < p <= 1) of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(sorted.size()))));
  return sorted[rank - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-search");
  if (!args) return 2;
  FileIndex index("/bench");
  std::lock_guard lock(index.lock);
  {
    const auto list = sorvenix::bench::readPathList(*args);
    if (!list) return 1;
    sorvenix::bench::loadPathList(*list, index);
  }
  std::fprintf(stderr, "(%lld entries, %lld names, %.1f MB of names, %d processors)\n",
               static_cast<long long>(index.count()), static_cast<long long>(index.nameCount()),
               static_cast<double>(index.names.count()) / 1e6, sorvenix::platform::activeProcessorCount());

  // The floor under every plain query: one parallel scan of the whole pool
  // for a needle that occurs nowhere.
  const std::string needle = "zzzzqx";
  const std::span<const std::uint8_t> needleBytes(reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size());
  const std::span<const std::uint32_t> starts(index.nameStart.data(), static_cast<std::size_t>(index.nameCount()));
  const auto poolScan = [&] {
    scanNamesPool(needleBytes, index.names.data(), index.names.count(), starts, {}, [](std::int64_t, std::int64_t) {});
  };

  std::vector<std::string> lines;
  std::vector<double> allPoolMs;
  for (const char* query : queries) {
    std::size_t matches = index.search(query).ids.size();
    std::vector<double> ms;
    std::vector<double> poolMs;
    for (int run = 0; run < runs; ++run) {
      poolMs.push_back(sorvenix::bench::millisecondsOf(poolScan));
      ms.push_back(sorvenix::bench::millisecondsOf([&] { matches = index.search(query).ids.size(); }));
    }
    allPoolMs.insert(allPoolMs.end(), poolMs.begin(), poolMs.end());
    std::sort(ms.begin(), ms.end());
    char line[256];
    std::snprintf(line, sizeof line, "query: \"%s\" matches: %zu p50_ms: %.2f p90_ms: %.2f pool_p50_ms: %.2f\n",
                  query, matches, percentile(ms, 0.5), percentile(ms, 0.9), sorvenix::bench::median(poolMs));
    lines.emplace_back(line);
  }
  std::printf("entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("pool_scan_ms: %.2f\n", sorvenix::bench::median(allPoolMs));
  for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
  return 0;
}
