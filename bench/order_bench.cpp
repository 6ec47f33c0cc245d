// The global name order and result ordering on an index built from a list
// of relative paths (PathList.hpp: bench-order LIST [--repeat N]),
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
//   first_sort_1m_ms, first_sort_50k_ms
//                   the same sorts, each run with the out-of-the-way places
//                   started over (as in a fresh process: the roots found,
//                   every match decided, its cache's pages new)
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
#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "PathList.hpp"
#include "Timing.hpp"

using sorvenix::core::FileIndex;
using sorvenix::core::SearchResult;

namespace {

constexpr int kBuildRuns = 3;
constexpr int kSortRuns = 5;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-order");
  if (!args) return 2;
  const auto list = sorvenix::bench::readPathList(*args);
  if (!list) return 1;

  FileIndex index("/");
  {
    std::lock_guard guard(index.lock);
    sorvenix::bench::loadPathList(*list, index);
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
  std::mt19937 random(5);
  SearchResult sample = all;
  std::shuffle(sample.ids.begin(), sample.ids.end(), random);
  sample.ids.resize(std::min<std::size_t>(sample.ids.size(), 50'000));
  for (std::size_t i = 0; i < sample.ids.size(); ++i) sample.tiers.push_back(static_cast<std::uint8_t>(random() % 4));

  // The median sort of `input`; with `fresh`, each run starts the places over.
  auto medianSort = [&](const SearchResult& input, bool fresh) {
    return sorvenix::bench::medianOf(kSortRuns, [&] {
      if (fresh) index.places = sorvenix::core::Places{};
      SearchResult result = input;
      const auto t0 = std::chrono::steady_clock::now();
      if (!sortResults(index, result)) std::fprintf(stderr, "bench-order: sort failed\n");
      return msSince(t0);
    });
  };
  std::printf("sort_1m_ms: %.1f\n", medianSort(all, false));
  std::printf("sort_50k_ms: %.1f\n", medianSort(sample, false));
  std::printf("first_sort_1m_ms: %.1f\n", medianSort(all, true));
  std::printf("first_sort_50k_ms: %.1f\n", medianSort(sample, true));
  return 0;
}
