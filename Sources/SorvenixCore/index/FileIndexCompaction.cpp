// Tombstones and compaction: dropping deleted subtrees and renumbering.
#include <algorithm>
#include <cassert>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/order/NameOrder.hpp"

namespace sorvenix::core {

void FileIndex::markDeleted(std::span<const std::int32_t> ids, bool includeSelf) {
  lock.assertHeld();
  if (ids.empty()) return;
  const std::int64_t n = count();
  std::int64_t smallest = n;
  for (std::int32_t id : ids) {
    assert(id >= 0 && id < n);
    if (id < 0 || id >= n) continue;
    // The root stays live: tombstoning it would make compaction drop every
    // entry of the index.
    assert(!(includeSelf && id == 0) && "the root entry is never tombstoned");
    if (includeSelf && id != 0 && !(flags[id] & deletedFlag)) {
      flags[id] |= deletedFlag;
      ++deletedCount;
    }
    if (flags[id] & dirFlag) smallest = std::min<std::int64_t>(smallest, id);
  }
  // Files have nothing below them: the pass over the entries is for folders
  // (a live file removed by the watcher is the common case).
  if (smallest == n) return;
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(n), 0);
  for (std::int32_t id : ids) {
    if (id >= 0 && id < n && (flags[id] & dirFlag)) marked[id] = 1;
  }
  const std::int32_t* parents = parent.data();
  std::uint8_t* f = flags.data();
  for (std::int64_t j = smallest + 1; j < n; ++j) {
    const std::int32_t p = parents[j];
    if (p < 0 || !marked[p]) continue;
    marked[j] = 1;
    if (!(f[j] & deletedFlag)) {
      f[j] |= deletedFlag;
      ++deletedCount;
    }
  }
}

FileIndex::IdHold FileIndex::holdIds() const {
  lock.assertReadable();
  return IdHold(idHolds_);
}

bool FileIndex::compact() {
  lock.assertHeld();
  // A hold taken before this hold of the lock cannot be taken now, only
  // released: a hold that ends meanwhile merely puts the compaction off.
  if (deletedCount == 0 || idsAreHeld()) return false;
  const std::int64_t n = count();
  const std::int64_t oldNames = nameCount();

  // Entries: keep the live ones whose parent was kept.
  std::vector<std::int32_t> newId(static_cast<std::size_t>(n), -1);
  std::vector<std::uint8_t> used(static_cast<std::size_t>(oldNames), 0);
  used[0] = 1;
  const std::int64_t expected = std::max<std::int64_t>(1, n - deletedCount);
  auto keptNameId = Buffer<std::uint32_t>::withCapacity(expected);
  auto keptParent = Buffer<std::int32_t>::withCapacity(expected);
  auto keptFlags = Buffer<std::uint8_t>::withCapacity(expected);
  std::int32_t kept = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::uint8_t f = flags[i];
    if (f & deletedFlag) continue;
    const std::int32_t p = parent[i];
    const std::int32_t np = p < 0 ? -1 : newId[p];
    if (p >= 0 && np < 0) continue;  // below a dropped folder
    newId[i] = kept++;
    const std::uint32_t name = nameId[i];
    used[name] = 1;
    keptNameId.append(name);
    keptParent.append(np);
    keptFlags.append(f);
  }

  // Names: keep those a survivor uses, in their old order.
  std::vector<std::uint32_t> nameMap(static_cast<std::size_t>(oldNames), kDroppedName);
  auto newNames = Buffer<std::uint8_t>::withCapacity(names.count());
  auto newStart = Buffer<std::uint32_t>::withCapacity(oldNames);
  auto newNameFlags = Buffer<std::uint8_t>::withCapacity(oldNames);
  std::vector<std::uint8_t> newFolded;
  FoldedFormMap newFoldedAt;
  std::uint32_t keptNames = 0;
  for (std::int64_t i = 0; i < oldNames; ++i) {
    if (!used[i]) continue;
    const std::uint32_t k = keptNames++;
    nameMap[i] = k;
    newStart.append(static_cast<std::uint32_t>(newNames.count()));
    const std::string_view bytes = internedName(static_cast<std::uint32_t>(i));
    newNames.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                  bytes.size() + 1));  // with its NUL
    newNameFlags.append(nameFlags[i]);
    if (const std::uint64_t* v = unicodeFoldedAt.find(static_cast<std::int32_t>(i))) {
      const std::uint64_t offset = FoldedFormMap::offsetOf(*v);
      const std::uint64_t length = FoldedFormMap::lengthOf(*v);
      newFoldedAt.insert(static_cast<std::int32_t>(k), FoldedFormMap::pack(newFolded.size(), length));
      newFolded.insert(newFolded.end(), unicodeFolded.begin() + static_cast<std::ptrdiff_t>(offset),
                       unicodeFolded.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
  }
  for (std::uint32_t& x : keptNameId.mutableSpan()) x = nameMap[x];

  remapNameOrder(nameMap, keptNames);

  unicodeFolded = std::move(newFolded);
  unicodeFoldedAt = std::move(newFoldedAt);
  names = std::move(newNames);
  nameStart = std::move(newStart);
  nameFlags = std::move(newNameFlags);
  nameTable.clear();

  std::unordered_map<std::int32_t, double> newBoost;
  newBoost.reserve(boost.size());
  for (const auto& [id, score] : boost) {
    if (id >= 0 && id < n && newId[id] >= 0) newBoost.emplace(newId[id], score);
  }
  boost = std::move(newBoost);

  nameId = std::move(keptNameId);
  parent = std::move(keptParent);
  flags = std::move(keptFlags);
  deletedCount = 0;
  ++layoutVersion;
  return true;
}

void FileIndex::remapNameOrder(std::span<const std::uint32_t> map, std::int64_t /*survivors*/) {
  lock.assertHeld();
  if (rankedNames <= 0) return;
  const std::int64_t ranked = std::min(rankedNames, nameRank.count());
  Buffer<std::uint32_t> ranks = remapRanks(nameRank.span().first(static_cast<std::size_t>(ranked)), map);
  rankedNames = ranks.count();
  nameRank = std::move(ranks);
}

}  // namespace sorvenix::core
