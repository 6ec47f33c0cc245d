/*
 * Opens the file-name index from its saved copy or by a scan, and writes it back.
 * openDeferringScan() either loads a fitting file or leaves an empty index with pendingScan_ set,
 * and finishOpening() then does the scan, so a caller can use the index in between. The index lock
 * is held only for short steps, not while scanning or writing the file. save() takes saving_ first
 * and the index lock inside it. savedCopy_ ties a state of the index to the file that holds it,
 * and lets a save skip the writing when neither has changed.
 */
#include "app/IndexSession.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "Platform/FileEvents/EventIds.hpp"
#include "Platform/Files/HeldTemporary.hpp"
#include "SorvenixCore/indexfile/IndexSnapshot.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "app/IndexAge.hpp"
#include "app/Log.hpp"

namespace sorvenix::app {
namespace {

// 0 stands for no error and gives no text, where the system's own message would read like a
// result.
std::string errorText(int error) { return error == 0 ? std::string() : std::generic_category().message(error); }

// Counts 1048576 bytes to the megabyte: 1572864 gives "1.5 MB".
std::string megabytes(std::int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return text;
}

}  // namespace

IndexSession::IndexSession(std::unique_ptr<core::FileIndex> index, std::string indexURL, int threads)
    : index_(std::move(index)), indexURL_(std::move(indexURL)), threads_(threads) {}

// The watcher works on the index, so it has to go before the members are destroyed.
IndexSession::~IndexSession() { watcher.reset(); }

std::unique_ptr<IndexSession> IndexSession::open(const Options& options) {
  std::unique_ptr<IndexSession> session = openDeferringScan(options);
  session->finishOpening();
  return session;
}

std::unique_ptr<IndexSession> IndexSession::openDeferringScan(const Options& options) {
  const double t0 = uptimeSeconds();
  if (const int removed = platform::files::removeStaleTemporaries(options.indexURL); removed > 0) {
    log("removed " + std::to_string(removed) + " temporary files left beside " + options.indexURL +
        " by interrupted saves");
  }
  const std::string historyId = core::Watcher::historyId(options.root);
  if (!options.rebuild) {
    // Taken before reading: a file replaced in between then differs from it
    // and the next save writes.
    const std::optional<FileIdentity> file = FileIdentity::of(options.indexURL);
    std::unique_ptr<core::FileIndex> loaded = core::FileIndex::load(options.indexURL);
    if (loaded && loaded->root == options.root && loaded->historyId == historyId) {
      auto session = std::make_unique<IndexSession>(std::move(loaded), options.indexURL, options.workerThreads());
      {
        // rememberSavedCopy() asserts that the lock is held. Recording the loaded file here means
        // that a later save of an unchanged index need not write it again.
        std::lock_guard<core::IndexLock> held(session->index().lock);
        session->rememberSavedCopy(session->index().shape(), file);
      }
      log("loaded " + std::to_string(session->index().liveCount()) + " entries from " + options.indexURL + " in " +
          formatDuration(uptimeSeconds() - t0));
      if (!options.watch) log(notWatchedLine(indexAgeSeconds(session->index().lastEventId)));
      session->buildNameOrderIfStale();
      return session;
    }
    // A file about to be replaced is worth a word when it is no index, or
    // the index of another root (another program's, or another --root):
    // the user learns why the start scans. One of another volume is not.
    if (!loaded && file) log("damaged or unreadable index " + options.indexURL + ": scanning anew");
    if (loaded && loaded->root != options.root) {
      log("index " + options.indexURL + " is of " + loaded->root + ": scanning " + options.root + " anew");
    }
  }
  auto session = std::make_unique<IndexSession>(std::make_unique<core::FileIndex>(options.root), options.indexURL,
                                                options.workerThreads());
  // The history id is kept until the scan runs, which stores it in the index; the next start
  // compares it with the root's.
  session->pendingScan_ = PendingScan{historyId};
  return session;
}

void IndexSession::finishOpening() {
  // Nothing is pending after a load or an earlier call, so calling this again does no harm.
  if (!pendingScan_) return;
  scan(pendingScan_->historyId);
  buildNameOrderIfStale();
  // Not before scan() has returned: it reads the history id by reference out of pendingScan_.
  pendingScan_.reset();
}

void IndexSession::scan(const std::string& historyId) {
  // The scan alone: a start that delays it (the daemon's) does not count.
  const double started = uptimeSeconds();
  core::FileIndex& index = *index_;
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    // Changes made while the scan runs are replayed by the watcher from here.
    index.lastEventId = platform::fileevents::currentEventId();
    index.historyId = historyId;
  }
  log("scanning " + index.root + " with " + std::to_string(threads_) + " threads...");
  core::Scanner scanner(index, threads_);
  // Any value switches this on, even an empty one.
  if (std::getenv("SORVENIX_SLOW_FOLDERS") != nullptr) {
    scanner.onSlowFolder = [](const std::string& path, std::int32_t error, double seconds) {
      log(slowFolderLine(path, error, seconds));
    };
  }
  scanner.scan({core::Scanner::Job{index.root, 0}});
  for (const std::string& domain : scanner.skippedDomains()) log("skipped " + domain + ": it stopped answering");
  std::int64_t count = 0;
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    index.trimCapacity();
    count = index.count();
  }
  // Logged before save(), which reports its own time.
  log(scannedLine(count, scanner.dirs(), uptimeSeconds() - started, scanner.errors()));
  // The result is not needed: a failed save is logged there, and the scanned index stays in use.
  save();
}

// Checks under the lock, then releases it before building, since buildNameOrder() takes the lock
// itself.
void IndexSession::buildNameOrderIfStale() {
  core::FileIndex& index = *index_;
  bool stale = false;
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    stale = index.nameOrderIsStale();
  }
  if (!stale) return;
  const double start = uptimeSeconds();
  index.buildNameOrder();  // takes the lock itself for its snapshot and installation
  std::int64_t count = 0;
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    count = index.count();
  }
  log("built name order for " + std::to_string(count) + " entries in " + formatDuration(uptimeSeconds() - start));
}

bool IndexSession::save() {
  // Held for the whole save, so two saves cannot write the same file at once.
  std::lock_guard oneAtATime(saving_);
  const double start = uptimeSeconds();
  try {
    // Stays empty when the saved file is already current; the save then succeeds without writing.
    std::optional<core::IndexSnapshot> snapshot;
    {
      // Only the compaction and the snapshot need the index as it is; the
      // file is written beside searches and the watcher.
      std::lock_guard<core::IndexLock> held(index_->lock);
      // Compaction comes first, so that the comparison and the snapshot both see the compacted
      // index.
      if (compactionIsDue()) index_->compact();
      if (!savedCopyIsCurrent()) {
        // Forgotten before the write: if that throws, no record claims that the file is current,
        // and the next save tries again.
        savedCopy_.reset();
        snapshot.emplace(*index_);
      }
    }
    if (snapshot) {
      snapshot->write(indexURL_);
      const std::optional<FileIdentity> file = FileIdentity::of(indexURL_);
      std::lock_guard<core::IndexLock> held(index_->lock);
      // The shape is the snapshot's, not the index's, which may have changed during the write.
      // Such a change then shows as a difference and the next save writes it.
      rememberSavedCopy(snapshot->shape(), file);
    }
    log("saved " + indexURL_ + " in " + formatDuration(uptimeSeconds() - start));
    return true;
  } catch (const std::exception& error) {
    log(std::string("save failed: ") + error.what());
    return false;
  }
}

bool IndexSession::compactionIsDue() const {
  index_->lock.assertHeld();
  // Multiplying avoids a division and its rounding. If the share were 4, 26 deleted of 100 entries
  // would be due (104 > 100) and 25 would not (100 > 100 is false). Without deleted entries it is
  // never due.
  return index_->deletedCount * kTombstoneShare > index_->count();
}

bool IndexSession::savedCopyIsCurrent() const {
  index_->lock.assertHeld();
  // The file is compared as well as the index, so a file replaced by someone else is written
  // again. When no identity can be had for the path, the comparison fails and the save writes.
  return savedCopy_ && savedCopy_->shape == index_->shape() && FileIdentity::of(indexURL_) == savedCopy_->file;
}

void IndexSession::rememberSavedCopy(const core::FileIndex::Shape& shape, const std::optional<FileIdentity>& file) {
  index_->lock.assertHeld();
  if (file) {
    savedCopy_ = SavedCopy{shape, *file};
  } else {
    // Without an identity the file could not be recognised later, so nothing is remembered and the
    // next save writes.
    savedCopy_.reset();
  }
}

void IndexSession::stats() {
  core::FileIndex& index = *index_;
  // Held throughout, so that the figures all describe the same moment.
  std::lock_guard<core::IndexLock> held(index.lock);
  log("entries: " + std::to_string(index.liveCount()) + " (" + std::to_string(index.liveFolderCount()) + " dirs, " +
      std::to_string(index.deletedCount) + " tombstones)");
  log("names: " + megabytes(index.names.count()) + " + " + std::to_string(index.unicodeFoldedAt.size()) +
      " Unicode-folded (" + megabytes(static_cast<std::int64_t>(index.unicodeFolded.size())) + "), " +
      "process footprint: " + megabytes(residentBytes()));
  log("last event id: " + std::to_string(index.lastEventId));
  std::string allocated;
  for (const auto& row : index.allocatedBytes()) {
    if (!allocated.empty()) allocated += ", ";
    allocated += row.name + " " + megabytes(row.bytes);
  }
  log("allocated: " + allocated);
}

std::string slowFolderLine(const std::string& path, int error, double seconds) {
  char duration[64];
  std::snprintf(duration, sizeof duration, "%.2f", seconds);
  return "slow folder " + std::string(duration) + " s " + errorText(error) + " " + path;
}

// Errors come in ascending order of their number, the map's order. With {2: 1, 13: 4} the line
// ends in "No such file or directory: 1, Permission denied: 4".
std::string scannedLine(std::int64_t entries, std::int64_t dirs, double seconds,
                        const std::map<std::int32_t, std::int64_t>& errors) {
  std::string line = "scanned " + std::to_string(entries) + " entries in " + std::to_string(dirs) + " dirs in " +
                     formatDuration(seconds);
  if (errors.empty()) return line;
  line += " \u2014 unreadable dirs: ";
  bool first = true;
  for (const auto& [error, folders] : errors) {
    if (!first) line += ", ";
    first = false;
    line += errorText(error) + ": " + std::to_string(folders);
  }
  return line;
}

std::int64_t residentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    // "VmRSS:     12345 kB"
    const long long kilobytes = std::strtoll(line.c_str() + 6, nullptr, 10);
    return kilobytes > 0 ? kilobytes * 1024 : 0;
  }
  // Reached when the file cannot be read or has no such line: 0 then means unknown.
  return 0;
}

}  // namespace sorvenix::app
