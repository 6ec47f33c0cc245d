// CatchUp: whether index mode's watcher has taken in what changed while no
// run watched the tree. A loaded index lacks those changes until the
// watcher's replay of the history since its last event id ends. A query
// asked before then waits for the replay, up to `bound` counted from the
// first query that waits, so that queries piped in at the start are
// answered from the tree as it is; past the bound the answer is given as it
// stands, marked with outOfDateNote.
//
// Threads: done() may be called from any thread (the watcher's queue),
// waitUntilCurrent() from one thread at a time (the REPL's).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>

#include "app/IndexModeTexts.hpp"

namespace sorvenix::cli {

class CatchUp {
 public:
  using Clock = std::chrono::steady_clock;

  // Short enough that a one-shot query is not held up long, long enough for
  // the replay of a day's changes in a home folder.
  static constexpr std::chrono::milliseconds defaultBound{2000};

  explicit CatchUp(Clock::duration bound = defaultBound) : bound_(bound) {}

  // The replay has ended: no query waits any more.
  void done();

  // Whether the replay has ended, waiting for it until the bound has passed.
  bool waitUntilCurrent();

 private:
  const Clock::duration bound_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;                      // guarded by mutex_
  std::optional<Clock::time_point> until_;  // guarded by mutex_: set by the first wait
};

// Ends the summary line of an answer given before the replay ended.
inline constexpr std::string_view outOfDateNote = app::localized(
    " (may be out of date: still catching up with the changes since the index was saved)",
    "sorvenix-cli: after the summary of an answer given while the index is still being brought up to date");

}  // namespace sorvenix::cli
