// Scanner: fills a FileIndex with everything below a set of folders.
//
// A scan runs `threads` worker threads that share two stacks of pending
// folders (jobs). A worker takes a job (urgent first; up to eight at a time
// while there are jobs enough for all workers), lists the folder with its
// own DirReader and hashes its names, all without a lock, then appends its
// listings under the index lock, several under one hold, and pushes their
// subfolders as new jobs, except mount points the scan does not enter,
// folders that the exclusion rules exclude and symbolic links (never
// folders). A worker that finds the index lock taken keeps its listings and
// lists more folders meanwhile; it waits for the lock only once it holds a
// few rounds' listings or has nothing left to list. Folders on the way to or
// inside a priority path are urgent. A listing that times out inside a
// cloud-storage domain (a folder carrying the File Provider domain
// attribute) makes the scan drop every job below that domain's root.
//
// Child paths are built from the raw name bytes, so folders whose names are
// not UTF-8 are scanned like any other.
//
// Threads: scan() blocks its caller until every worker has ended; one scan at
// a time per scanner. The settings (exclusions, priority, onSlowFolder,
// listing) are set before scan() and not changed while it runs; workers read
// them without a lock. Totals (dirs, errors, skippedDomains) are read between
// scans. A worker holds the scan's own mutex or the index lock, never both,
// and lists folders and builds paths with neither held. The caller of scan()
// must not hold the index lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/DirListing/DirListing.hpp"
#include "SorvenixCore/scan/ExclusionRules.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

class Scanner {
 public:
  // A folder to list: its absolute path and its own entry id, which becomes
  // the parent of its children. A new index's root is (root path, 0).
  struct Job {
    std::string path;
    std::int32_t id;
  };

  // Called for each listing that failed (error != 0) or took longer than
  // 0.5 s, on the worker thread, with no lock held; may run concurrently with
  // itself.
  using SlowFolderFunction = std::function<void(const std::string& path, std::int32_t error, double seconds)>;

  // The number of worker threads a new index is built with.
  static constexpr int defaultThreads = 16;

  // `index` must outlive the scanner. threads may be 0 (nothing is listed).
  Scanner(FileIndex& index, int threads);

  FileIndex& index;
  const int threads;

  // ---- settings ----
  ExclusionRules exclusions;          // subfolders not queued; empty by default
  std::vector<std::string> priority;  // folders whose subtrees, and the way to them, come first
  SlowFolderFunction onSlowFolder;    // none by default
  const platform::dirlisting::Calls* listing = &platform::dirlisting::systemCalls();  // tests inject failures

  // ---- totals over all scans of this scanner ----
  // Folders taken and listed (or failed).
  std::int64_t dirs() const { return dirs_; }
  // errno value -> number of folders whose listing failed with it.
  const std::map<std::int32_t, std::int64_t>& errors() const { return errors_; }
  // Root folders of cloud-storage domains given up, in the order found.
  const std::vector<std::string>& skippedDomains() const { return skippedDomains_; }
  // The jobs whose listing failed because their folder had vanished (moved,
  // renamed or removed since it was found; DirReader::isVanished). Their
  // entries stay as they are: what took their place is for the caller to
  // find out, from their parents.
  const std::vector<Job>& vanished() const { return vanished_; }

  // Lists the given folders and every folder below them, appending each
  // listing to the index under its folder's id. An index that holds only
  // its root makes room first for expectedEntries() of a single given folder. A given job is listed even
  // when the exclusion rules would exclude it. Returns when the work is done.
  // Nothing is thrown: a failed listing is counted in errors() under its
  // errno (and kept in vanished() when its folder had vanished) and nothing
  // below it is scanned. A job whose entry is tombstoned by the time its
  // listing is appended appends nothing, and nothing below it is scanned.
  // The scan holds its ids (FileIndex::IdHold) from its start to its end.
  // Requires: the index lock is not held by the calling thread; every job's
  // id is a folder entry of the index and stays one: the root, or an id the
  // caller holds with an IdHold taken with it.
  void scan(const std::vector<Job>& jobs);

  // A cheap estimate of the entries below path, for making room ahead: the
  // files in use on its file system, at most 2^24; 0 when the file system
  // does not count its files or cannot be examined.
  static std::int64_t expectedEntries(const std::string& path);

  // "/" + name when folder is "/", else folder + "/" + name (raw bytes).
  static std::string join(std::string_view folder, std::string_view name);

  // The nearest folder, from path upward (excluding "/"), that carries the
  // File Provider domain attribute, or nullopt.
  static std::optional<std::string> fileProviderDomain(std::string path);

  // True when path is on the way to or inside one of the priority paths.
  static bool isUrgent(std::string_view path, const std::vector<std::string>& priority);

 private:
  struct Run;     // one scan's shared jobs and totals
  class Worker;  // one worker thread's loop and its own listings
  static bool isSkipped(std::string_view path, const std::vector<std::string>& skippedPrefixes);

  std::int64_t dirs_ = 0;
  std::map<std::int32_t, std::int64_t> errors_;
  std::vector<std::string> skippedDomains_;  // written under the scan's mutex while workers run
  std::vector<Job> vanished_;                // likewise
};

}  // namespace sorvenix::core
