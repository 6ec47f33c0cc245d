/*
 * Folds file changes into a buffer where each path has at most one live slot. `position` maps a
 * path to its slot in `changes`; a cancelled slot is emptied rather than erased, so the other
 * indexes stay valid. Once an initial listing or a resync is pending, single changes are ignored,
 * since either one replaces them.
 */
#include "plugin-host/PendingFeed.hpp"

namespace sorvenix::host {

using kit::FileChange;
using ChangeKind = FileChange::Kind;

void PendingFeed::resyncInstead(const std::string& reason) {
  if (!initial && !resync) resync = reason;
  changes.clear();
  position.clear();
  vanished.clear();
}

void PendingFeed::add(const FileChange& change, std::int64_t limit) {
  if (initial || resync) return;
  const bool removed = change.change == ChangeKind::removed;
  if (auto gone = vanished.find(change.path); gone != vanished.end()) {
    if (removed) return;
    vanished.erase(gone);
  }
  if (removed && change.folder == true) {
    std::string prefix = change.path;
    if (!prefix.ends_with('/')) prefix += '/';
    // The added slash keeps a removed /a/b from cancelling changes under /a/bc.
    for (auto it = position.begin(); it != position.end();) {
      if (it->first.starts_with(prefix)) {
        changes[it->second].reset();
        it = position.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (auto at = position.find(change.path); at != position.end() && changes[at->second]) {
    FileChange& buffered = *changes[at->second];
    if (buffered.change == ChangeKind::created && removed) {
      changes[at->second].reset();
      vanished.insert(change.path);
      position.erase(at);
    } else if (buffered.change == ChangeKind::created || (buffered.change == ChangeKind::removed && !removed)) {
      // Created then modified stays created but takes the newer size and time; removed then
      // created becomes modified.
      const ChangeKind kind = buffered.change == ChangeKind::created ? ChangeKind::created : ChangeKind::modified;
      buffered = FileChange{change.path, kind, std::nullopt, change.size, change.modified};
    } else {
      buffered = change;
    }
  } else {
    position[change.path] = changes.size();
    changes.push_back(change);
  }
  // Counts live paths, not slots. With a limit of 2, the third live path drops the buffer.
  if (static_cast<std::int64_t>(position.size()) > limit) resyncInstead("overflow");
}

void PendingFeed::merge(const Delivery& delivery, std::int64_t limit) {
  switch (delivery.kind) {
    case Delivery::Kind::resync:
      resyncInstead(delivery.reason);
      break;
    case Delivery::Kind::changes:
      for (const FileChange& change : delivery.changes) add(change, limit);
      break;
    case Delivery::Kind::initial:
      *this = PendingFeed{};
      // Set after the reset above, which also clears any pending resync.
      initial = true;
      break;
  }
}

std::vector<FileChange> PendingFeed::pending() const {
  std::vector<FileChange> out;
  // One position entry per live slot, so this is the exact count.
  out.reserve(position.size());
  for (const std::optional<FileChange>& slot : changes) {
    if (slot) out.push_back(*slot);
  }
  return out;
}

}  // namespace sorvenix::host
