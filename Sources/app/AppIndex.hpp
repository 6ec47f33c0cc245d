// AppIndex: the file-name index of a long-running program (sorvenixd): the
// index session (IndexSession.hpp) shared with the agent's search and the
// plug-ins' file access.
//
// Opening loads the saved index when it fits the options, as index mode
// does; a scan it needs runs after start(), on a thread of its own, while
// the empty index already answers (isReady() false until the scan ends).
// The watcher then keeps the index current from the index's last event id,
// gathering events for watcherLatency (agents search while the disk
// changes, and a change should reach them within a tenth of a second), and
// once the changes since the last save reach SaveRule::changes the index is
// saved when the watcher has been quiet for SaveRule::quietSeconds.
// stop() saves a last time. Progress goes to standard error, as in index
// mode.
//
// Ownership: shared; index() hands out pointers that keep the whole object
// alive. Threads: every member may be called from any thread, but open()
// and start() once each and in that order, and stop() at most once; the
// index has its own lock. Saves run on the queue "sorvenixd.save".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "SorvenixCore/support/Debouncer.hpp"
#include "app/IndexSession.hpp"
#include "app/Options.hpp"

namespace sorvenix::app {

class AppIndex : public std::enable_shared_from_this<AppIndex> {
 public:
  // When the watcher's changes are worth a save.
  struct SaveRule {
    std::int64_t changes = 10'000;  // entries added or removed since the last save
    double quietSeconds = 5;        // without a watcher update before the save starts
  };

  // Seconds over which the watcher gathers events into one batch.
  static constexpr double watcherLatency = 0.05;

  // Loads the saved index, or prepares a scan of the root. Never fails.
  static std::shared_ptr<AppIndex> open(const Options& options, SaveRule rule);
  static std::shared_ptr<AppIndex> open(const Options& options) { return open(options, SaveRule()); }

  // The index, kept alive by the pointer.
  std::shared_ptr<core::FileIndex> index();

  // Whether the index is complete: loaded, or its scan has ended.
  bool isReady() const { return ready_; }

  // On a thread of its own: scans when opening left a scan, then, unless the
  // options said --no-watch, starts the watcher (which first catches up
  // with what changed since the index's last event). Returns at once.
  void start();

  // Stops the watcher and saves, waiting for a save under way; an index
  // whose scan has not ended is not saved (a partial tree saved would be
  // taken for the whole one at the next start). Nothing runs afterwards.
  void stop();

 private:
  AppIndex(std::unique_ptr<IndexSession> session, bool watch, SaveRule rule);

  // On the thread start() makes.
  void finishOpening();
  // Counts the watcher's changes and schedules a save once they are many.
  void noteUpdate(std::int64_t appended);

  const std::unique_ptr<IndexSession> session_;
  const bool watch_;
  const SaveRule rule_;
  std::atomic<bool> ready_{false};
  const std::shared_ptr<platform::SerialQueue> saves_ = std::make_shared<platform::SerialQueue>("sorvenixd.save");
  core::Debouncer saveLater_{saves_};

  std::mutex mutex_;
  bool stopped_ = false;             // guarded by mutex_
  std::int64_t changes_ = 0;         // guarded by mutex_: since the last save
  std::int64_t tombstonesSeen_ = 0;  // guarded by mutex_: the index's deleted count at the last update
};

}  // namespace sorvenix::app
