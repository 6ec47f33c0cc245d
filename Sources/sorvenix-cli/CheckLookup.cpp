/*
 * Checks that folder paths look up to the ids they were built from. The samples and their paths
 * are prepared first, so the timings cover lookups alone: one call by itself, then every sample in
 * turn, the first one again included. The index lock is held until the last comparison, so no id
 * or path can change in between.
 */
#include <mutex>
#include <random>
#include <vector>

#include "sorvenix-cli/Checks.hpp"
#include "app/Log.hpp"

namespace sorvenix::cli {

std::string checkLookup(core::FileIndex& index) {
  std::unique_lock<core::IndexLock> held(index.lock);
  std::vector<std::int32_t> folders;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if ((index.flags[id] & (core::FileIndex::dirFlag | core::FileIndex::deletedFlag)) == core::FileIndex::dirFlag) {
      folders.push_back(id);
    }
  }
  // Must come before the distribution: with no folders, size() - 1 would wrap to the largest
  // size_t and the picks would index past the end.
  if (folders.empty()) return "0 paths: no folder to look up";

  std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, folders.size() - 1);
  std::vector<std::int32_t> ids(static_cast<std::size_t>(lookupSamples));
  std::vector<std::string> paths(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ids[i] = folders[pick(random)];
    paths[i] = index.path(ids[i]);
  }

  double start = app::uptimeSeconds();
  index.lookupDirs(std::span<const std::string>(paths.data(), 1));
  const double first = app::uptimeSeconds() - start;

  std::int64_t mismatches = 0;
  start = app::uptimeSeconds();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto found = index.lookupDirs(std::span<const std::string>(&paths[i], 1));
    const auto it = found.find(paths[i]);
    if (it == found.end() || it->second != ids[i]) ++mismatches;
  }
  // The mean includes the map search and the comparison: 0.1 s for the 20000 samples gives 5
  // microseconds each.
  const double each = (app::uptimeSeconds() - start) / static_cast<double>(lookupSamples);
  held.unlock();

  return std::to_string(lookupSamples) + " paths, first lookup (builds table) " + app::formatDuration(first) + ", then " +
         app::formatDuration(each) +
         " per path: " + (mismatches == 0 ? std::string("MATCH") : std::to_string(mismatches) + " MISMATCHES");
}

}  // namespace sorvenix::cli
