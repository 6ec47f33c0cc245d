// The inotify source: one watch per folder of the tree, for the processes
// that may not use fanotify. Folders are watched as the arming sweep reaches
// them and as they appear: a folder created or moved in gets watches for its
// whole subtree (its contents may have been made before the watch existed).
// A folder renamed within the tree keeps its watches under the new paths; a
// folder moved out of the tree loses them.
//
// Lost notifications are never silent: a kernel queue overflow, or a watch
// refused because the watch limit is reached, reports kernelDropped for the
// root (the consumer rescans the tree), and after an overflow every watch is
// set again. The root deleted, moved or unmounted reports rootChanged; the
// watches are then set again when the root path is still a folder.
//
// Threads: folder() may be called from several threads at once (the sweep)
// while the stream's thread drains; the watch table has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/FileEvents/EventSource.hpp"
#include "Platform/FileEvents/HistorySweep.hpp"

namespace sorvenix::platform::fileevents {

class InotifySource final : public EventSource, public FolderHook {
 public:
  // Opens an inotify instance and watches root itself (not yet the folders
  // below it: the sweep passes them to folder()). watchLimit > 0 refuses
  // watches beyond that many as the kernel does at its limit (for tests).
  // contents: also report writes (itemModified) and attribute changes
  // (itemInodeMetaMod) of the items in each folder.
  // Null with *error set (errno) when root cannot be watched.
  static std::unique_ptr<InotifySource> open(const std::string& root, std::unordered_set<std::string> skipMounts,
                                             std::size_t watchLimit, int* error, bool contents = false);
  ~InotifySource() override;

  Kind kind() const override { return Kind::inotify; }
  std::vector<int> descriptors() const override { return {fd_}; }
  void drain(EventSink& sink) override;
  FolderHook* folderHook() override { return this; }

  // Watches one folder (FolderHook). Thread-safe.
  void folder(const std::string& path) override;

  // The two halves of drain(), for tests that feed made-up notifications:
  // decode() passes on the events of a buffer of inotify_event records;
  // settle() then finishes what needs the whole read (a rename whose
  // destination did not follow, re-arming, reports of refused watches).
  void decode(const char* data, std::size_t size, EventSink& sink);
  void settle(EventSink& sink);

  // Folders watched now (for tests).
  std::size_t watchCount();

 private:
  InotifySource(int fd, std::string root, std::unordered_set<std::string> skipMounts, std::size_t watchLimit,
                std::uint32_t mask);
  void decodeOne(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name, EventSink& sink);
  std::optional<std::string> pathOf(int wd);
  void watchTree(const std::string& path);
  void renameWatches(const std::string& from, const std::string& to);
  void unwatchBelow(const std::string& path);
  void unwatchAll();
  void settleMove();

  const int fd_;
  const std::string root_;
  const std::unordered_set<std::string> skipMounts_;
  const std::size_t watchLimit_;
  const std::uint32_t mask_;
  std::atomic<std::uint64_t> refusedWatches_{0};

  std::mutex mutex_;
  // Guarded by mutex_:
  std::unordered_map<int, std::string> pathOfWatch_;
  std::map<std::string, int> watchOfPath_;
  std::size_t adding_ = 0;  // folder() calls between their check and their watch

  // Stream thread only:
  struct PendingMove {
    std::uint32_t cookie;
    std::string path;
  };
  std::optional<PendingMove> movedFrom_;  // a folder's rename awaiting its destination
  bool rearm_ = false;
  std::uint64_t reportedRefusals_ = 0;
};

}  // namespace sorvenix::platform::fileevents
