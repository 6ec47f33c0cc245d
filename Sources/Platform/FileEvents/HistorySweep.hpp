// The history sweep: which folders of a tree changed since a moment, told by
// their status-change times. A folder's ctime moves whenever an entry is
// created in it, removed from it or renamed into or out of it, so the folders
// whose ctime is at or after the moment are exactly those whose listing may
// differ from what was known then.
//
// The same pass arms an inotify source: the folder hook sees every folder
// before it is examined (its watch must exist before the folder is read, so
// that no change falls between the two).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace sorvenix::platform::fileevents {

// Sees folders as a sweep reaches them; called from several threads at once.
class FolderHook {
 public:
  virtual ~FolderHook() = default;
  virtual void folder(const std::string& path) = 0;
};

struct SweepPlan {
  std::string root;
  // Report the folders whose ctime (nanoseconds since the epoch) is at or
  // after this; nullopt: report nothing, only pass folders to the hook.
  std::optional<std::int64_t> changedSince;
  // The folders already known below root (root need not be among them).
  // With a moment, the sweep examines only these: one statx each, no
  // listing. Null: the sweep walks the tree.
  const std::vector<std::string>* knownFolders = nullptr;
  // May be null. With known folders it also sees every folder below a
  // changed folder that is not known (found by listing the changed folders).
  FolderHook* hook = nullptr;
  // Mount points below root that the walk does not enter.
  std::unordered_set<std::string> skipMounts;
};

// The changed folders, sorted, each once. A known folder that is gone, or is
// no longer a folder, reports its parent instead. Unreadable folders are
// passed over. Runs on the compute pool; returns when done.
std::vector<std::string> sweep(const SweepPlan& plan);

}  // namespace sorvenix::platform::fileevents
