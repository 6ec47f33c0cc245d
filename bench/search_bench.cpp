// bench-search LIST [--repeat N]: the text search over an index of a path
// list (PathList.hpp). Its names are appended into an index in memory, folders
// before their contents, which is saved to a temporary file. Each query below
// then runs in a session of its own, as the command line would run it: the
// index loaded from the file, one untimed search that brings the index's
// caches (romanized spellings, applications) up to date, the second search
// timed apart, and 100 more, all under the index lock. First entries and
// pool_scan_ms (the median of parallel scans of the whole names pool for a
// needle that occurs nowhere: the floor of a plain query); then one line per
// query:
//   query: "<q>" matches: N second_search_ms: S p50_ms: X p90_ms: Y p99_ms: Z pool_p50_ms: P
// N is the number of entries found; S the time of the session's second
// search; X, Y and Z the 50th, 90th and 99th percentiles (nearest rank) of
// the 100 later ones. The results are not sorted. A pool scan is timed
// before each run of a query, P being their median and pool_scan_ms that of
// all of them: on a shared or virtual machine the same scan can take twice
// as long a second later, so a floor timed once, apart from the queries, is
// no measure for them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <unistd.h>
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
    "libc",        "readme", "share", "x86_64-linux-gnu", "ext:png icon", "*.so.1", "lib/python3 __init__",
    "!doc manual", "zzzzqx",
};
constexpr int runs = 100;

// The nearest-rank percentile p (0 < p <= 1) of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(sorted.size()))));
  return sorted[rank - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-search");
  if (!args) return 2;
  char folder[] = "/tmp/bench-search-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string file = std::string(folder) + "/index.bin";
  {
    FileIndex built("/bench");
    std::lock_guard lock(built.lock);
    const auto list = sorvenix::bench::readPathList(*args);
    if (!list) return 1;
    sorvenix::bench::loadPathList(*list, built);
    built.save(file);
  }

  std::vector<std::string> lines;
  std::vector<double> allPoolMs;
  std::int64_t entries = 0;
  for (const char* query : queries) {
    const std::unique_ptr<FileIndex> loaded = FileIndex::load(file);
    if (!loaded) {
      std::fprintf(stderr, "bench-search: the saved index did not load\n");
      return 1;
    }
    FileIndex& index = *loaded;
    std::lock_guard lock(index.lock);
    if (entries == 0) {
      entries = index.count();
      std::fprintf(stderr, "(%lld entries, %lld names, %.1f MB of names, %d processors)\n",
                   static_cast<long long>(index.count()), static_cast<long long>(index.nameCount()),
                   static_cast<double>(index.names.count()) / 1e6, sorvenix::platform::activeProcessorCount());
    }
    // The floor under every plain query: one parallel scan of the whole pool
    // for a needle that occurs nowhere.
    const std::string needle = "zzzzqx";
    const std::span<const std::uint8_t> needleBytes(reinterpret_cast<const std::uint8_t*>(needle.data()),
                                                    needle.size());
    const std::span<const std::uint32_t> starts(index.nameStart.data(), static_cast<std::size_t>(index.nameCount()));
    const auto poolScan = [&] {
      scanNamesPool(needleBytes, index.names.data(), index.names.count(), starts, {},
                    [](std::int64_t, std::int64_t) {});
    };

    std::size_t matches = index.search(query).ids.size();
    const double secondMs = sorvenix::bench::millisecondsOf([&] { matches = index.search(query).ids.size(); });
    std::vector<double> ms;
    std::vector<double> poolMs;
    for (int run = 0; run < runs; ++run) {
      poolMs.push_back(sorvenix::bench::millisecondsOf(poolScan));
      ms.push_back(sorvenix::bench::millisecondsOf([&] { matches = index.search(query).ids.size(); }));
    }
    allPoolMs.insert(allPoolMs.end(), poolMs.begin(), poolMs.end());
    std::sort(ms.begin(), ms.end());
    char line[320];
    std::snprintf(line, sizeof line,
                  "query: \"%s\" matches: %zu second_search_ms: %.2f p50_ms: %.2f p90_ms: %.2f p99_ms: %.2f "
                  "pool_p50_ms: %.2f\n",
                  query, matches, secondMs, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                  sorvenix::bench::median(poolMs));
    lines.emplace_back(line);
  }
  unlink(file.c_str());
  rmdir(folder);
  std::printf("entries: %lld\n", static_cast<long long>(entries));
  std::printf("pool_scan_ms: %.2f\n", sorvenix::bench::median(allPoolMs));
  for (const std::string& line : lines) std::fputs(line.c_str(), stdout);
  return 0;
}
