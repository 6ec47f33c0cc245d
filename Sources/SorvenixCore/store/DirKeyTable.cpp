/*
 * Merges batches of folder keys into the sorted table and estimates the table's memory. A batch is
 * sorted so that equal keys form runs, and each run is reduced to one value, starting from what
 * the table or the recent map already holds. New keys then go through a linear merge into fresh
 * arrays, after which the bucket index is rebuilt.
 */
#include "SorvenixCore/store/DirKeyTable.hpp"

namespace sorvenix::core {

std::int64_t DirKeyTable::allocatedBytes() const {
  // A map that never allocated has no buckets (libstdc++ reports its
  // built-in single bucket as 1).
  const std::size_t recentBuckets = recent.bucket_count() <= 1 ? 0 : recent.bucket_count();
  // Eight bytes per key, four per id, and twelve (a key plus an id) for each bucket of the map;
  // its nodes are not measured.
  return 8 * keys.count() + 4 * ids.count() + 12 * static_cast<std::int64_t>(recentBuckets) +
         4 * static_cast<std::int64_t>(buckets.capacity());
}

void DirKeyTable::add(Buffer<Pair> pairs, const Combine& combine) {
  std::span<Pair> sorted = pairs.mutableSpan();
  std::sort(sorted.begin(), sorted.end(),
            [](const Pair& a, const Pair& b) { return a.key != b.key ? a.key < b.key : a.id < b.id; });

  std::vector<Pair> added;
  for (std::size_t i = 0; i < sorted.size();) {
    const std::uint64_t key = sorted[i].key;
    std::size_t runEnd = i + 1;
    while (runEnd < sorted.size() && sorted[runEnd].key == key) ++runEnd;

    const std::int64_t p = find(key);
    std::int32_t value;
    std::size_t next = i;
    if (p >= 0) {
      value = ids[p];
    } else if (auto it = recent.find(key); it != recent.end()) {
      value = it->second;
      recent.erase(it);
    } else {
      value = sorted[i].id;
      // The first id is the starting value, so combining begins at the second: a new key with ids
      // 5 and 9 yields combine(5, 9), while a known key combines both.
      next = i + 1;
    }
    for (; next < runEnd; ++next) value = combine(value, sorted[next].id);
    if (p >= 0) {
      ids[p] = value;
    } else {
      added.push_back({key, value});
    }
    i = runEnd;
  }

  const bool hadRecent = !recent.empty();
  for (const auto& [key, id] : recent) added.push_back({key, id});
  recent.clear();
  // Values of existing keys were replaced in place, so with no new key the order and the buckets
  // still hold.
  if (added.empty()) return;
  if (hadRecent) {
    // Runs produce ascending keys; only those from the map break the order.
    std::sort(added.begin(), added.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
  }

  const std::int64_t total = keys.count() + static_cast<std::int64_t>(added.size());
  auto newKeys = Buffer<std::uint64_t>::withCapacity(total);
  auto newIds = Buffer<std::int32_t>::withCapacity(total);
  std::int64_t a = 0;
  std::size_t b = 0;
  const std::int64_t n = keys.count();
  while (a < n || b < added.size()) {
    if (b == added.size() || (a < n && keys[a] < added[b].key)) {
      newKeys.append(keys[a]);
      newIds.append(ids[a]);
      ++a;
    } else {
      newKeys.append(added[b].key);
      newIds.append(added[b].id);
      ++b;
    }
  }
  keys = std::move(newKeys);
  ids = std::move(newIds);
  reindex();
}

}  // namespace sorvenix::core
