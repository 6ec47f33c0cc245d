// Romanized spellings over a real path list: builds an index from LIST (one
// path per line, relative to the root, as make-tree.py --list-only prints),
// then times the first prepareSpelledNames() (every name screened, Han names
// spelled, their readings the first looked up in the process) and the record
// search for "bj" (median of 21 runs).
//
//   bench-spelled LIST [--repeat N]   (PathList.hpp)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "PathList.hpp"
#include "Timing.hpp"

namespace {

constexpr int kRuns = 21;

using sorvenix::core::FileIndex;
using sorvenix::core::IndexLock;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-spelled");
  if (!args) return 2;
  const auto list = sorvenix::bench::readPathList(*args);
  if (!list) return 1;

  FileIndex index("/bench");
  std::unique_lock<IndexLock> hold(index.lock);
  sorvenix::bench::loadPathList(*list, index);

  const auto t0 = std::chrono::steady_clock::now();
  index.prepareSpelledNames();
  const double prepareMs = msSince(t0);

  const auto& spelled = index.spelledNames;
  const auto hanNames = static_cast<std::int64_t>(spelled.entries.size());
  std::size_t matched = 0;
  const double matchMs = sorvenix::bench::medianMilliseconds(kRuns, [&] { matched = spelled.records("bj").size(); });

  std::printf("entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("names: %lld\n", static_cast<long long>(index.nameCount()));
  std::printf("han_names: %lld\n", static_cast<long long>(hanNames));
  std::printf("records: %zu\n", spelled.recordCount());
  std::printf("prepare_ms: %.1f\n", prepareMs);
  std::printf("bj_records: %zu\n", matched);
  std::printf("runs: %d\n", kRuns);
  std::printf("match_us: %.1f\n", matchMs * 1000);
  std::fprintf(stderr, "(goal: prepare_ms under %.1f)\n", 50 + 0.02 * static_cast<double>(hanNames));
  return 0;
}
