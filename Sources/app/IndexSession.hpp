// IndexSession: the file-name index of one index-mode run.
//
// Opening decides whether the saved index file can be reused (same root, same
// volume history) or the tree must be scanned again, runs the scan, brings
// the global name order up to date and saves after a scan. Later the REPL
// saves and prints statistics through it, and so do the end of input and
// SIGINT. Every progress line goes to standard error through log(). The
// daemon shares it: it opens without scanning, serves the empty index while
// finishOpening() scans on a thread of its own, and saves on its own terms.
//
// Threads: open() runs on the main thread before any other thread uses the
// index (before the watcher exists); finishOpening() may run on any one
// thread while others search (the scanner takes the index lock as it
// appends). save() and stats() may be called from any thread (the main
// thread, the signal thread, a save queue); saves run one at a time. stats()
// holds the index lock for its whole run; save() holds it alone only to
// compact (when due) and take a snapshot (waiting for the searches in), and writes the
// file without it. The caller must not hold the lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Files/FileIdentity.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "app/Options.hpp"

namespace sorvenix::app {

using platform::files::FileIdentity;

class IndexSession {
 public:
  // The loaded index when its root and history identity match the options
  // (unless --rebuild; with --no-watch a line says how old it is), else a
  // fresh scan of the root, already saved. Never fails: an unreadable,
  // damaged or foreign index file is scanned over (all but one of another
  // volume's history with a line that says so).
  // First removes (and logs) the temporary files that saves killed part-way
  // left beside the index file.
  static std::unique_ptr<IndexSession> open(const Options& options);

  // As open(), except that a scan it needs is not run yet: the session then
  // holds a new index of the root alone and scanPending() is true until
  // finishOpening() has scanned (and saved).
  static std::unique_ptr<IndexSession> openDeferringScan(const Options& options);

  // Whether openDeferringScan() left a scan to finishOpening(). Read before
  // finishOpening() starts or on its thread: it changes when it ends.
  bool scanPending() const { return pendingScan_.has_value(); }

  // Runs the scan openDeferringScan() left, saves, and brings the name order
  // up to date; the "scanned" line times the scan alone. Does nothing
  // when no scan is pending. Requires: called once, by one thread.
  void finishOpening();

  IndexSession(std::unique_ptr<core::FileIndex> index, std::string indexURL, int threads);
  // Stops the watcher before the index goes.
  ~IndexSession();
  IndexSession(const IndexSession&) = delete;
  IndexSession& operator=(const IndexSession&) = delete;

  core::FileIndex& index() { return *index_; }
  const std::string& indexURL() const { return indexURL_; }
  int threads() const { return threads_; }

  // The file-system watcher keeping the index current; set once by main
  // before the REPL starts, absent with --no-watch.
  std::unique_ptr<core::Watcher> watcher;

  // Writes the index to indexURL() through a temporary file, compacted first
  // when tombstones are more than an eighth of its entries (compaction
  // renumbers every entry with the lock held alone, which stops searches;
  // fewer tombstones cost less written with the file); logs "saved …" or
  // "save failed: …" and returns whether the file now holds the index. Never
  // throws. The write is left out when the file is still the one this session
  // last loaded or wrote and the index has not changed since: a one-shot
  // query then costs no rewrite.
  // While the watcher or a scan holds entry ids (FileIndex::IdHold) the
  // index is written with its tombstones, uncompacted.
  bool save();

  // Logs four lines of statistics: entries, names and memory, the last event
  // id, the memory of each array.
  void stats();

 private:
  void scan(const std::string& historyId);
  // Rebuilds the global name order when it is stale; logs how long it took.
  void buildNameOrderIfStale();

  // The index file as this session last loaded or wrote it: the index's
  // shape then and the file's identity. Read and written under the index lock.
  struct SavedCopy {
    core::FileIndex::Shape shape;
    FileIdentity file;
  };
  // Whether the tombstones are more than 1/kTombstoneShare of the entries.
  static constexpr std::int64_t kTombstoneShare = 8;
  bool compactionIsDue() const;
  // Whether indexURL() still holds exactly the index in memory.
  bool savedCopyIsCurrent() const;
  void rememberSavedCopy(const core::FileIndex::Shape& shape, const std::optional<FileIdentity>& file);

  // The scan open() left to finishOpening(): the history identity to store.
  struct PendingScan {
    std::string historyId;
  };

  const std::unique_ptr<core::FileIndex> index_;
  const std::string indexURL_;
  const int threads_;
  std::mutex saving_;  // held by the save under way
  std::optional<SavedCopy> savedCopy_;  // guarded by the index lock
  std::optional<PendingScan> pendingScan_;
};

// The process's resident memory in bytes (VmRSS of /proc/self/status); 0
// when it cannot be read.
std::int64_t residentBytes();

// The texts of the scan's progress lines.
// "slow folder 0.75 s <error text> <path>"; an empty error text for 0.
std::string slowFolderLine(const std::string& path, int error, double seconds);
// "scanned N entries in D dirs in <duration>", then " — unreadable dirs: "
// and "<error text>: <folders>" items joined by ", " when there were errors.
std::string scannedLine(std::int64_t entries, std::int64_t dirs, double seconds,
                        const std::map<std::int32_t, std::int64_t>& errors);

}  // namespace sorvenix::app
