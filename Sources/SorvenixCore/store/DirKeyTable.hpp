// DirKeyTable: the sorted table of 64-bit folder keys behind path look-ups.
//
// One key per folder entry of a FileIndex: a hash of the folder's parent id
// and its folded name (FileIndex::dirKey). `keys` is sorted ascending with no
// key twice; `ids` is parallel to it and holds the folder the key stands for,
// or -1 when two live folders met on the key (namesakes after folding, or a
// hash collision) and the key is ambiguous until the table is rebuilt. Keys
// added one at a time go into the small `recent` map first, so a live index
// absorbs new folders without re-sorting; `add` merges them in. No key is in
// both `keys` and `recent`.
//
// Ownership and threads: a value type held by a FileIndex (copies of `keys`
// and `ids` share storage, see Buffer) and guarded by the index lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

struct DirKeyTable {
  struct Pair {
    std::uint64_t key;
    std::int32_t id;
  };
  static_assert(sizeof(Pair) == 16);

  Buffer<std::uint64_t> keys;
  Buffer<std::int32_t> ids;
  std::unordered_map<std::uint64_t, std::int32_t> recent;

  // Derived from `keys` by reindex(): for each value of the top bits of a
  // key, the position of the first key with those bits or more. Keys are
  // hashes, so a bucket holds one or two keys and a search touches one
  // cache line of `keys` instead of a dozen.
  std::vector<std::uint32_t> buckets;
  int bucketShift = 64;

  // Positions [first, last) of `keys` in which key would be.
  std::pair<std::int64_t, std::int64_t> bucketRange(std::uint64_t key) const {
    if (buckets.empty()) return {0, keys.count()};
    const std::uint64_t b = key >> bucketShift;
    return {buckets[b], buckets[b + 1]};
  }

  // Position of key within keys[first, last), or -1.
  std::int64_t findIn(std::uint64_t key, std::int64_t first, std::int64_t last) const {
    const std::uint64_t* base = keys.data();
    const std::uint64_t* it = std::lower_bound(base + first, base + last, key);
    return it != base + last && *it == key ? it - base : -1;
  }

  // Position of key in `keys`, or -1 (binary search within its bucket).
  std::int64_t find(std::uint64_t key) const {
    const auto [first, last] = bucketRange(key);
    return findIn(key, first, last);
  }

  // The id stored for key in `recent`, if any.
  std::optional<std::int32_t> recentValue(std::uint64_t key) const {
    if (recent.empty()) return std::nullopt;
    auto it = recent.find(key);
    if (it == recent.end()) return std::nullopt;
    return it->second;
  }

  // Rebuilds `buckets` for the current `keys`; required after `keys` changes
  // other than through add() and clear().
  void reindex() {
    buckets.clear();
    bucketShift = 64;
    const std::int64_t n = keys.count();
    if (n < 64) return;  // one binary search is as quick
    int bits = 0;
    while ((std::int64_t{2} << bits) <= n) ++bits;  // about 1 to 2 keys per bucket
    bucketShift = 64 - bits;
    const std::size_t count = std::size_t{1} << bits;
    buckets.resize(count + 1);
    std::int64_t p = 0;
    for (std::size_t b = 0; b < count; ++b) {
      while (p < n && (keys[p] >> bucketShift) < b) ++p;
      buckets[b] = static_cast<std::uint32_t>(p);
    }
    buckets[count] = static_cast<std::uint32_t>(n);
  }

  // The id stored for key in `keys` or `recent`, if any.
  std::optional<std::int32_t> value(std::uint64_t key) const {
    if (std::int64_t p = find(key); p >= 0) return ids[p];
    return recentValue(key);
  }

  // Bytes the table holds: the sorted keys and ids, the buckets of `recent`
  // and of the derived index.
  std::int64_t allocatedBytes() const;

  // Number of keys in the sorted table and in `recent`.
  std::int64_t keyCount() const { return keys.count() + static_cast<std::int64_t>(recent.size()); }

  // Empties the table (keeps nothing of the old storage).
  void clear() {
    keys = Buffer<std::uint64_t>();
    ids = Buffer<std::int32_t>();
    recent.clear();
    reindex();
  }

  // Folds the given pairs and the whole of `recent` into the sorted table.
  // Pairs with one key are combined in order, starting from the value the
  // key already has (in `keys` or `recent`), else from the first pair's id:
  // value = combine(value, id). Afterwards `recent` is empty. The pairs are
  // sorted in place (key, then id).
  using Combine = std::function<std::int32_t(std::int32_t value, std::int32_t id)>;
  void add(Buffer<Pair> pairs, const Combine& combine);
};

}  // namespace sorvenix::core
