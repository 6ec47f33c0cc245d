// The global name order of FileIndex: a snapshot taken and an order
// installed under the lock, the ranking itself (NameOrder.hpp) without it.
#include <cassert>
#include <cstring>
#include <mutex>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/order/NameOrder.hpp"

namespace sorvenix::core {

bool FileIndex::buildNameOrder() { return buildNameOrder({}); }

bool FileIndex::buildNameOrder(const std::function<void()>& whileSorting) {
  assert(!lock.isHeldByCurrentThread());
  Buffer<std::uint32_t> ranks;
  std::int64_t count = 0;
  CacheStamp layout;  // the layout the names were taken from
  {
    NameSnapshot snapshot;
    {
      std::lock_guard guard(lock);
      snapshot.names = names;
      snapshot.nameStart = nameStart;
      snapshot.nameFlags = nameFlags;
      snapshot.unicodeFolded = unicodeFolded;
      snapshot.unicodeFoldedAt = unicodeFoldedAt;
      snapshot.count = nameCount();
      snapshot.poolBytes = names.count();
      layout.renew(layoutVersion);
    }
    if (whileSorting) whileSorting();
    ranks = rankNames(snapshot);
    count = snapshot.count;
  }  // old storages the snapshot kept mapped go here, before the heap is trimmed

  bool installed = false;
  {
    std::lock_guard guard(lock);
    if (layout.fits(layoutVersion)) {
      nameRank = std::move(ranks);
      rankedNames = count;
      installed = true;
    }
  }
  // Outside the lock: trimming the heap can take milliseconds.
  if (installed) releaseFreeMemory();
  return installed;
}

bool FileIndex::nameOrderIsStale() const { return core::nameOrderIsStale(nameCount(), rankedNames); }

}  // namespace sorvenix::core
