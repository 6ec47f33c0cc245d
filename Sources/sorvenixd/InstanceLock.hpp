// InstanceLock: one running copy per user and application. The lock is an
// exclusive flock on a file in the application's data folder, which the
// kernel drops when the process ends however it ends, so a copy killed
// without warning never keeps the next one out. The file holds the owner's
// process id, for the message a second copy gives and for stopping it, and
// is emptied at a normal stop: a process id left after the end may name
// another program by then (one killed leaves its id, which a reader checks
// against the lock and the program's name).
//
// Threads: a value owned by one thread; the lock is the process's until the
// object goes (its descriptor is close-on-exec, so children never hold it).
#pragma once

#include <string>
#include <variant>

#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::daemon {

class InstanceLock {
 public:
  // Another process holds the lock; `owner` is the process id it wrote
  // (empty when unreadable).
  struct Held {
    std::string owner;
  };
  // The lock file could not be made or locked; `why` says so.
  struct Failed {
    std::string why;
  };

  // Takes the lock on `path` without waiting, creating the file (0600) and
  // its folder (0700) when missing, and writes this process's id into it.
  static std::variant<InstanceLock, Held, Failed> take(const std::string& path);

  // Empties the file, keeping the lock: the process is about to end.
  // Returns 0, or the errno value of the failure (the id then stays, as
  // after a kill).
  int clearOwner();

  InstanceLock(InstanceLock&&) = default;
  InstanceLock& operator=(InstanceLock&&) = default;

 private:
  explicit InstanceLock(platform::files::FileDescriptor fd) : fd_(std::move(fd)) {}
  platform::files::FileDescriptor fd_;
};

}  // namespace sorvenix::daemon
