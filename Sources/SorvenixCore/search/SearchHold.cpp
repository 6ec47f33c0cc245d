#include "SorvenixCore/search/SearchHold.hpp"

#include <mutex>

namespace sorvenix::core {

SearchHold::SearchHold(FileIndex& index) : index_(index) {
  using Preparation = FileIndex::SearchPreparation;
  IndexLock& lock = index.lock;
  lock.lock_shared();
  const Preparation wanted = index.searchPreparation();
  if (wanted == Preparation::none) return;
  lock.unlock_shared();
  if (wanted == Preparation::worthwhile) {
    if (lock.try_lock()) {
      prepareAndShare();
      return;
    }
    lock.lock_shared();
    // A writer may have come in between.
    if (index.searchPreparation() != Preparation::needed) return;
    lock.unlock_shared();
  }
  // Searches that all found the caches stale would otherwise take the lock
  // alone one after another, each waiting for the searches the one before
  // let in: one prepares, the others find its work done.
  std::lock_guard preparing(index.searchPreparer);
  lock.lock_shared();
  if (index.searchPreparation() != Preparation::needed) return;
  lock.unlock_shared();
  lock.lock();
  prepareAndShare();
}

SearchHold::~SearchHold() { index_.lock.unlock_shared(); }

void SearchHold::prepareAndShare() {
  std::unique_lock<IndexLock> alone(index_.lock, std::adopt_lock);
  index_.prepareSearch();
  alone.release()->unlockAndLockShared();
}

}  // namespace sorvenix::core
