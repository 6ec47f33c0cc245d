// The global name order and result ordering on an index built from a list
// of relative paths (one per line, as make-tree.py --list-only prints them),
// placed below the root "/" so that system folders are out of the way.
// Prints, each timing the median of several runs (3 builds, 5 sorts,
// printed as build_runs and sort_runs):
//   processors      processors the parallel loops use
//   entries         entries in the index
//   names           distinct names
//   build_order_ms  buildNameOrder(), all processors
//   sort_1m_ms      sortResults() of every live entry id, ascending, no tiers
//                   (places prepared beforehand)
//   sort_50k_ms     sortResults() of 50,000 random live ids with random tiers
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "Timing.hpp"

using sorvenix::core::FileIndex;
using sorvenix::core::NameBatch;
using sorvenix::core::SearchResult;

namespace {

constexpr int kBuildRuns = 3;
constexpr int kSortRuns = 5;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Appends every path of the list, folders created on first sight, one entry
// at a time. Requires: lock held.
void fill(FileIndex& index, const std::string& list) {
  std::unordered_map<std::string_view, std::int32_t> folders;
  folders.reserve(1 << 18);
  folders.emplace(std::string_view(), 0);
  NameBatch batch;
  auto add = [&](std::int32_t parent, std::string_view name, bool dir) {
    batch.reset();
    batch.add(name, dir, false);
    return index.append(batch, parent);
  };
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string_view line(list.data() + at, end - at);
    at = end + 1;
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty()) continue;
    std::int32_t parent = 0;
    std::size_t start = 0;
    for (std::size_t slash = line.find('/'); slash != std::string_view::npos; slash = line.find('/', start)) {
      auto [it, added] = folders.emplace(line.substr(0, slash), 0);
      if (added) it->second = add(parent, line.substr(start, slash - start), true);
      parent = it->second;
      start = slash + 1;
    }
    if (!folders.contains(line)) add(parent, line.substr(start), false);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-order LIST\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench-order: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  FileIndex index("/");
  {
    std::lock_guard guard(index.lock);
    fill(index, list);
  }
  std::printf("processors: %d\n", sorvenix::platform::activeProcessorCount());
  std::printf("entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("names: %lld\n", static_cast<long long>(index.nameCount()));
  std::printf("build_runs: %d\n", kBuildRuns);
  std::printf("sort_runs: %d\n", kSortRuns);

  const double buildMs = sorvenix::bench::medianOf(kBuildRuns, [&] {
    const auto t0 = std::chrono::steady_clock::now();
    if (!index.buildNameOrder()) std::fprintf(stderr, "bench-order: order not installed\n");
    return msSince(t0);
  });
  std::printf("build_order_ms: %.1f\n", buildMs);

  std::lock_guard guard(index.lock);
  index.preparePlaces();
  SearchResult all;
  for (std::int32_t id = 1; id < index.count(); ++id) all.ids.push_back(id);
  const double allMs = sorvenix::bench::medianOf(kSortRuns, [&] {
    SearchResult result = all;
    const auto t0 = std::chrono::steady_clock::now();
    if (!index.sortResults(result)) std::fprintf(stderr, "bench-order: sort failed\n");
    return msSince(t0);
  });
  std::printf("sort_1m_ms: %.1f\n", allMs);

  std::mt19937 random(5);
  SearchResult sample = all;
  std::shuffle(sample.ids.begin(), sample.ids.end(), random);
  sample.ids.resize(std::min<std::size_t>(sample.ids.size(), 50'000));
  for (std::size_t i = 0; i < sample.ids.size(); ++i) sample.tiers.push_back(static_cast<std::uint8_t>(random() % 4));
  const double sampleMs = sorvenix::bench::medianOf(kSortRuns, [&] {
    SearchResult result = sample;
    const auto t0 = std::chrono::steady_clock::now();
    if (!index.sortResults(result)) std::fprintf(stderr, "bench-order: sort failed\n");
    return msSince(t0);
  });
  std::printf("sort_50k_ms: %.1f\n", sampleMs);
  return 0;
}
