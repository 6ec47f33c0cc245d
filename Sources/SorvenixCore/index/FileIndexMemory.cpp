// The memory report of FileIndex and returning free heap pages.
#include <malloc.h>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// Buckets of a hash map; a map that never allocated has none (libstdc++
// reports its built-in single bucket as 1).
template <typename Map>
std::int64_t buckets(const Map& m) {
  return m.bucket_count() <= 1 ? 0 : static_cast<std::int64_t>(m.bucket_count());
}

}  // namespace

std::vector<FileIndex::MemoryRow> FileIndex::allocatedBytes() const {
  lock.assertReadable();
  auto capacityBytes = [](const auto& v, std::int64_t size) { return static_cast<std::int64_t>(v.capacity()) * size; };
  return {
      {"names", names.count()},
      {"nameStart", 4 * nameCount()},
      {"nameTable", nameTable.bytes()},
      {"nameId", 4 * count()},
      {"parent", 4 * count()},
      {"flags", count()},
      {"nameRank", capacityBytes(nameRank, 4)},
      {"unicodeFolded", capacityBytes(unicodeFolded, 1) + 16 * unicodeFoldedAt.capacity()},
      {"dirKeys", pathLookup.keyTableBytes()},
      {"boost", 12 * buckets(boost)},
      {"places", places.allocatedBytes()},
      {"spelledNames", spelledNames.allocatedBytes()},
  };
}

void FileIndex::trimCapacity() { releaseFreeMemory(); }

void FileIndex::releaseFreeMemory() { malloc_trim(0); }

}  // namespace sorvenix::core
