// EntriesByNameBuild: an EntriesByName built away from the index lock, on a
// thread of the utility global queue, for the index to take when it is done.
//
// The build reads only its snapshot of the entries' name ids: a Buffer that
// shares the storage of the index's nameId array. Entries below the
// snapshot's count never change there (appends go after them or move to a
// new storage, and compaction makes new arrays), so the index may append,
// compact or go away meanwhile. A table built for an old layout is stale by
// its own stamp (EntriesByName::serves).
//
// Threads: self-locking. Searches that hold the index lock shared may start
// a build at once (startUnlessRunning: one of them does); take() needs the
// index lock held alone, as it hands the table over to the index. The build
// runs on its own thread and hands over only the finished table, under the
// job's mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/EntriesByName.hpp"

namespace sorvenix::core {

class EntriesByNameBuild {
 public:
  // Whether a build was started and its table not taken yet.
  bool running() const;
  // Whether a build has finished and its table waits to be taken.
  bool finished() const;

  // Unless running(), builds the table of entries 0 ..< entries of nameIds,
  // for names 0 ..< names. Requires: every one of those name ids < names;
  // entries <= nameIds.count().
  void startUnlessRunning(const Buffer<std::uint32_t>& nameIds, std::int64_t entries, std::int64_t names,
                          std::int64_t layoutVersion);

  // The finished table, once; nullopt while it is being built (unless
  // waitForIt) and when no build was started.
  std::optional<EntriesByName> take(bool waitForIt = false);

 private:
  struct Job {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<EntriesByName> table;  // guarded by mutex
  };
  mutable std::mutex mutex_;
  std::shared_ptr<Job> job_;  // guarded by mutex_
};

}  // namespace sorvenix::core
