// Interning and appending: the name table, the entries that batches add, the
// boost table and the live folder count of FileIndex.
#include "SorvenixCore/index/FileIndex.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace sorvenix::core {

std::int64_t FileIndex::liveFolderCount() {
  lock.assertHeld();
  // A folder bit never changes and a deleted bit is only ever set, until a
  // compaction renumbers: equal counts mean equal folders.
  const FolderTally now{layoutVersion, count(), deletedCount, 0};
  if (folderTally_.layoutVersion != now.layoutVersion || folderTally_.entries != now.entries ||
      folderTally_.deleted != now.deleted) {
    const std::uint8_t* f = flags.data();
    std::int64_t folders = 0;
    for (std::int64_t i = 0; i < now.entries; ++i) folders += (f[i] & (dirFlag | deletedFlag)) == dirFlag;
    folderTally_ = now;
    folderTally_.folders = folders;
  }
  return folderTally_.folders;
}

// ---- interning ----

void FileIndex::makeNameTableRoom(std::int64_t names) {
  if (nameTable.slotCount() > 0) {
    nameTable.grow(names);
    return;
  }
  // Emptied (a new index, or a compaction renumbered the names): from the names.
  nameTable.rebuild(names, 1, static_cast<std::uint32_t>(nameCount()),
                    [&](std::uint32_t id) { return nameTableHash(internedName(id)); });
}

std::uint32_t FileIndex::intern(std::string_view name, std::optional<std::string_view> folded) {
  lock.assertHeld();
  return intern(name, nameTableHash(name), folded);
}

std::uint32_t FileIndex::intern(std::string_view name, std::uint64_t hash, std::optional<std::string_view> folded) {
  const std::int64_t n = nameCount();
  if (nameTable.needsRoom(n + 1)) makeNameTableRoom(n + 1);

  const std::uint8_t* pool = names.data();
  const std::uint32_t* starts = nameStart.data();
  const std::int64_t poolLength = names.count();
  const NameTable::Probe probe = nameTable.find(hash, [&](std::uint32_t candidate) {
    const std::int64_t start = starts[candidate];
    const std::int64_t end = candidate + 1 < n ? static_cast<std::int64_t>(starts[candidate + 1]) : poolLength;
    return end - start - 1 == static_cast<std::int64_t>(name.size()) &&
           std::memcmp(pool + start, name.data(), name.size()) == 0;
  });
  if (probe.id >= 0) return static_cast<std::uint32_t>(probe.id);

  nameStart.append(static_cast<std::uint32_t>(poolLength));
  names.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  names.append(std::uint8_t{0});
  if (folded) {
    nameFlags.append(unicodeFlag);
    unicodeFoldedAt.insert(static_cast<std::int32_t>(n), FoldedFormMap::pack(unicodeFolded.size(), folded->size()));
    unicodeFolded.insert(unicodeFolded.end(), folded->begin(), folded->end());
  } else {
    nameFlags.append(std::uint8_t{0});
  }
  nameTable.insert(probe, hash, static_cast<std::uint32_t>(n));
  return static_cast<std::uint32_t>(n);
}

void FileIndex::hashNames(const NameBatch& batch, std::vector<std::uint64_t>& into) {
  into.clear();
  into.reserve(static_cast<std::size_t>(batch.count()));
  batch.forEach([&](std::int64_t, std::string_view name) { into.push_back(nameTableHash(name)); });
}

std::int32_t FileIndex::append(const NameBatch& batch, std::int32_t parentId) { return append(batch, parentId, {}); }

std::int32_t FileIndex::append(const NameBatch& batch, std::int32_t parentId, std::span<const std::uint64_t> hashed) {
  lock.assertHeld();
  assert(hashed.empty() || static_cast<std::int64_t>(hashed.size()) == batch.count());
  // A parent at or past the new entries (an id taken before a compaction)
  // would make a loop of parents, and every path built through it endless.
  assert(parentId >= 0 && parentId < count() && (flags[parentId] & dirFlag) && "append under an entry that is no folder");
  const std::int64_t first = count();
  const std::int64_t k = batch.count();
  if (k == 0) return static_cast<std::int32_t>(first);
  nameId.reserveCapacity(first + k);
  parent.reserveCapacity(first + k);
  flags.reserveCapacity(first + k);

  // Folded forms arrive in position order from add() and the directory
  // reader; a producer that filled them otherwise gets them sorted here.
  const auto& given = batch.unicodeFolded;
  std::vector<NameBatch::Folded> sortedCopy;
  const std::vector<NameBatch::Folded>* forms = &given;
  if (!std::is_sorted(given.begin(), given.end(),
                      [](const auto& a, const auto& b) { return a.position < b.position; })) {
    sortedCopy = given;
    std::stable_sort(sortedCopy.begin(), sortedCopy.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    forms = &sortedCopy;
  }

  // Names go in groups: hashing a whole group and prefetching its table
  // slots first, then the first candidate's start and flags, then its bytes,
  // lets each step's cache misses overlap across the group instead of
  // queueing name by name.
  constexpr std::int64_t kGroup = 16;
  std::string_view group[kGroup];
  std::uint64_t hashes[kGroup];
  std::int64_t candidates[kGroup];
  std::size_t nextFolded = 0;
  const char* p = reinterpret_cast<const char*>(batch.names.data());
  const char* end = p + batch.names.size();
  for (std::int64_t position = 0; position < k && p < end;) {
    std::int64_t g = 0;
    for (; g < kGroup && position + g < k && p < end; ++g) {
      group[g] = std::string_view(p, strnlen(p, static_cast<std::size_t>(end - p)));
      p += group[g].size() + 1;
      hashes[g] = hashed.empty() ? nameTableHash(group[g]) : hashed[static_cast<std::size_t>(position + g)];
      nameTable.prefetch(hashes[g]);
    }
    const std::uint32_t* starts = nameStart.data();
    for (std::int64_t j = 0; j < g; ++j) {
      candidates[j] = nameTable.firstCandidate(hashes[j]);
      if (candidates[j] >= 0) {
        __builtin_prefetch(starts + candidates[j]);
        __builtin_prefetch(nameFlags.data() + candidates[j]);
      }
    }
    for (std::int64_t j = 0; j < g; ++j) {
      if (candidates[j] >= 0) __builtin_prefetch(names.data() + starts[candidates[j]]);
    }
    for (std::int64_t j = 0; j < g; ++j, ++position) {
      std::optional<std::string_view> folded;
      while (nextFolded < forms->size() && (*forms)[nextFolded].position < position) ++nextFolded;
      if (nextFolded < forms->size() && (*forms)[nextFolded].position == position) {
        folded = (*forms)[nextFolded].bytes;
      }
      const std::uint32_t id = intern(group[j], hashes[j], folded);
      nameId.append(id);
      parent.append(parentId);
      flags.append(static_cast<std::uint8_t>((nameFlags[id] & unicodeFlag) | (batch.isDir[position] ? dirFlag : 0)));
    }
  }
  return static_cast<std::int32_t>(first);
}

void FileIndex::reserve(std::int64_t entries) {
  lock.assertHeld();
  constexpr std::int64_t kBytesPerName = 16;
  nameId.reserveCapacity(entries);
  parent.reserveCapacity(entries);
  flags.reserveCapacity(entries);
  nameStart.reserveCapacity(entries);
  nameFlags.reserveCapacity(entries);
  names.reserveCapacity(entries * kBytesPerName);
}

// ---- boost ----

void FileIndex::setBoost(const std::unordered_map<std::int32_t, double>& scores) {
  lock.assertHeld();
  const std::int64_t n = count();
  for (const auto& [id, score] : boost) {
    if (id >= 0 && id < n) flags[id] &= static_cast<std::uint8_t>(~boostFlag);
  }
  std::unordered_map<std::int32_t, double> next;
  next.reserve(scores.size());
  for (const auto& [id, score] : scores) {
    if (id <= 0 || id >= n || (flags[id] & deletedFlag)) continue;
    flags[id] |= boostFlag;
    next.emplace(id, score);
  }
  boost = std::move(next);
}

}  // namespace sorvenix::core
