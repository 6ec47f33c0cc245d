// Sorting a delivered batch of events by what must be done with them.
#include <cstdio>

#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core {

namespace flag = platform::fileevents::eventflag;

std::string Watcher::cleanedPath(std::string path, std::string_view dataPrefix) {
  if (!dataPrefix.empty() && path.size() > dataPrefix.size() && path.compare(0, dataPrefix.size(), dataPrefix) == 0 &&
      path[dataPrefix.size()] == '/') {
    path.erase(0, dataPrefix.size());
  }
  while (path.size() >= 2 && path.back() == '/') path.pop_back();
  return path;
}

Watcher::Batch Watcher::sort(const std::vector<platform::fileevents::FileEvent>& events) {
  Batch batch;
  // Only this queue writes lastEventId while the watcher runs.
  std::uint64_t safeId = index.lastEventId;
  bool dropped = false;
  auto wholeTreeEvent = [&](const platform::fileevents::FileEvent& e) {
    char line[64];
    std::snprintf(line, sizeof line, "[watch] whole-tree event: flags 0x%08x, path ", e.flags);
    log(line + e.path);
    batch.wholeTree = true;
  };

  for (const platform::fileevents::FileEvent& e : events) {
    const platform::fileevents::EventFlags f = e.flags;
    if (f & flag::historyDone) {
      batch.historyDone = true;
      continue;
    }
    if (f & (flag::kernelDropped | flag::eventIdsWrapped | flag::rootChanged)) {
      wholeTreeEvent(e);
      continue;
    }
    std::string path = cleanedPath(e.path, dataPrefix_);
    if ((f & flag::mustScanSubDirs) && !(f & flag::userDropped) && path == index.root) {
      wholeTreeEvent(e);
      continue;
    }
    if (f & flag::userDropped) {
      if (!dropped) batch.dropFrom = safeId;
      dropped = true;
      continue;
    }

    // A change. The safe id is the last id up to which every change has been
    // seen: it stops at the first dropped event.
    if (!dropped && e.id > safeId) safeId = e.id;
    if (exclusions.isInsideExcluded(path)) continue;
    if ((f & flag::mustScanSubDirs) && !exclusions.excludesDir(path)) batch.deep.insert(path);
    if (!(f & flag::itemKindMask) && !exclusions.excludesDir(path)) batch.dirs.insert(path);
    // Modified contents, metadata, owners and attributes change no name.
    if (!(f & (flag::itemCreated | flag::itemRemoved | flag::itemRenamed | flag::itemCloned))) continue;
    if ((f & flag::itemIsDir) && !exclusions.excludesDir(path)) batch.comeOrGone.insert(path);
    const std::size_t slash = path.rfind('/');
    if (path == index.root || slash == std::string::npos) continue;
    std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    batch.probes[std::move(parent)].insert(path.substr(slash + 1));
  }
  return batch;
}

}  // namespace sorvenix::core
