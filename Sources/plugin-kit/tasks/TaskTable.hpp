// TaskTable: the running queries and actions by request id, so that
// "$/cancel" can reach them.
//
// An entry lives from the moment its request starts until its reply has
// been sent. A second request with an id still in the table replaces the
// entry; the first one's removal then leaves the second's in place.
//
// Threads: every member may be called from any thread; cancel actions run
// after the lock is released.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

namespace sorvenix::kit {

class TaskTable {
 public:
  // Files cancelAction under id; returns the entry's ticket for remove().
  std::uint64_t file(std::int64_t id, std::function<void()> cancelAction);

  // Runs the cancel action filed under id, if any; the entry stays.
  void cancel(std::int64_t id);

  // Drops the entry under id when it is still the one ticket names.
  void remove(std::int64_t id, std::uint64_t ticket);

 private:
  struct Entry {
    std::uint64_t ticket;
    std::function<void()> cancel;
  };
  std::mutex lock_;
  // Guarded by lock_:
  std::unordered_map<std::int64_t, Entry> tasks_;
  std::uint64_t nextTicket_ = 1;
};

}  // namespace sorvenix::kit
