// bench-search LIST: the text search over an index of a path list.
//
// LIST holds relative paths, one per line (as make-tree.py --list-only
// prints them). Their names are appended into an index in memory, folders
// before their contents; then each query below is searched 20 times, under
// the index lock as the command line searches, after one untimed search that
// brings the index's caches (romanized spellings, applications) up to date.
// One line per query:
//   query: "<q>" matches: N p50_ms: X p90_ms: Y
// N is the number of entries found; X and Y the median and 90th percentile
// (nearest rank) of the 20 times. The results are not sorted.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"
#include "PathList.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

using namespace sorvenix::core;

namespace {

constexpr const char* queries[] = {
    "libc", "readme", "share", "x86_64-linux-gnu", "ext:png icon", "*.so.1", "lib/python3 __init__",
    "!doc manual", "zzzzqx",
};
constexpr int runs = 20;

bool load(const char* listPath, FileIndex& index) { return sorvenix::bench::loadPathList(listPath, index); }

// The nearest-rank percentile p (0 < p <= 1) of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(sorted.size()))));
  return sorted[rank - 1];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-search LIST\n");
    return 2;
  }
  FileIndex index("/bench");
  std::lock_guard lock(index.lock);
  if (!load(argv[1], index)) {
    std::fprintf(stderr, "bench-search: cannot read %s\n", argv[1]);
    return 1;
  }
  std::fprintf(stderr, "(%lld entries, %lld names, %.1f MB of names, %d processors)\n",
               static_cast<long long>(index.count()), static_cast<long long>(index.nameCount()),
               static_cast<double>(index.names.count()) / 1e6, sorvenix::platform::activeProcessorCount());

  for (const char* query : queries) {
    std::size_t matches = index.search(query).ids.size();
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
      const auto t0 = std::chrono::steady_clock::now();
      const SearchResult result = index.search(query);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      matches = result.ids.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("query: \"%s\" matches: %zu p50_ms: %.2f p90_ms: %.2f\n", query, matches, percentile(ms, 0.5),
                percentile(ms, 0.9));
  }
  return 0;
}
