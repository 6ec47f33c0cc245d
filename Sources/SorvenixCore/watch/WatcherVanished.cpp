// Folders that vanished while they were listed or scanned: their entries go,
// and their parents are listed again, so that whatever stands under their
// names now is found.
#include <mutex>

#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core {

namespace {

// A run of relists that keep finding vanished folders is driven by changes
// that keep coming (a folder renamed over and over); after this many in a
// row they wait a little, so that a folder the kernel lists but will not
// open can never keep the queue busy.
constexpr std::int64_t kImmediateRelists = 8;
constexpr double kRelistPauseSeconds = 1.0;

std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Whether path or a folder above it (up to root) is among gone.
bool isAtOrInside(std::string path, const std::set<std::string>& gone, const std::string& root) {
  for (;;) {
    if (gone.contains(path)) return true;
    if (path == root || path.size() <= 1) return false;
    path = parentOf(path);
  }
}

}  // namespace

std::int64_t Watcher::relistVanished(const std::vector<std::string>& paths, const std::vector<Scanner::Job>& jobs) {
  if (paths.empty() && jobs.empty()) {
    vanishedRun_ = 0;
    return 0;
  }
  std::set<std::string> gone(paths.begin(), paths.end());
  for (const Scanner::Job& job : jobs) gone.insert(job.path);
  // A parent inside another vanished folder is found again with that one.
  std::set<std::string> parents;
  bool rootGone = false;
  for (const std::string& path : gone) {
    if (path == index.root) {
      rootGone = true;
      continue;
    }
    std::string parent = parentOf(path);
    if (!isAtOrInside(parent, gone, index.root)) parents.insert(std::move(parent));
  }

  std::vector<std::int32_t> ids;
  {
    std::lock_guard lock(index.lock);
    for (const Scanner::Job& job : jobs) {
      if (job.id > 0 && job.id < index.count() && !(index.flags[job.id] & FileIndex::deletedFlag)) {
        ids.push_back(job.id);
      }
    }
    if (!paths.empty()) {
      for (const auto& [path, id] : lookupExact(paths)) {
        if (id > 0) ids.push_back(id);
      }
    }
    for (const std::int32_t id : ids) {
      dirStates_.erase(id);
      dirStates_.erase(index.parent[id]);
    }
    const std::vector<std::string> parentPaths(parents.begin(), parents.end());
    if (!parentPaths.empty()) {
      for (const auto& [path, id] : lookupExact(parentPaths)) dirStates_.erase(id);
    }
    if (!ids.empty()) index.markDeleted(ids, true);
  }

  log("[watch] " + std::to_string(gone.size()) + " folders vanished while being read" +
      (rootGone ? " (the root among them)" : "") + ": listing " + std::to_string(parents.size()) + " folders again");
  if (!parents.empty()) queueRelist(std::move(parents));
  return static_cast<std::int64_t>(ids.size());
}

void Watcher::queueRelist(std::set<std::string> parents) {
  ++relistsPending_;
  auto task = [this, stopped = stopped_, parents = std::move(parents)]() mutable {
    if (*stopped) return;
    --relistsPending_;
    Batch batch;
    batch.dirs = std::move(parents);
    update(batch, 0, Clock::now());
    advance(std::nullopt);
  };
  if (++vanishedRun_ <= kImmediateRelists) {
    queue_->async(std::move(task));
  } else if (timing_.after) {
    timing_.after(kRelistPauseSeconds, std::move(task));
  } else {
    queue_->asyncAfter(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kRelistPauseSeconds)),
                       std::move(task));
  }
}

}  // namespace sorvenix::core
