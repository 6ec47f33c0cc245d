// ProcessHandle: a child of this process, held by a pidfd, so that what is
// sent to it reaches that process and never another that has since been
// given the same pid.
//
// A pid is free for reuse once its process has been reaped. The pidfd keeps
// naming the old process after that, so signal() through it fails with ESRCH
// instead of hitting a stranger. A process group has no descriptor; its id is
// the leader's pid, which cannot be reused while the leader is unreaped, so
// signalGroup() signals only before the reaping, and the reaping waits for a
// signalGroup() in progress (both hold the handle's lock).
//
// A handle opened with endGroupAtExit kills the process's group with SIGKILL
// when the reaper finds the process exited and before it reaps it: the
// leader's id still names the group then, so whatever the process left
// running in its group ends with it, and no other group is ever hit. Members
// of the group that are children of this program were made by the process
// (clone with CLONE_PARENT): this program never starts one into another's
// group. Nobody waits for them, so the reaper takes them over then and
// reaps them as they die.
//
// Only the ProcessReaper reaps (ProcessReaper.hpp), or the owner of a
// process no reaper watches, through wait(): no code of this program calls
// waitpid(-1) or installs a SIGCHLD handler.
//
// Threads: every member may be called from any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {

namespace reaper_detail {
struct Core;
}

// The wait status reported for a process that something other than the
// reaper collected (a fault elsewhere in the program): its status is lost.
inline constexpr int kLostWaitStatus = -1;

class ProcessHandle {
 public:
  // Opens a pidfd (close-on-exec) for pid.
  // Requires: pid is a child of this process that has not been reaped (it
  // may have exited); with endGroupAtExit, it leads its process group.
  // Errors: throws std::system_error with the errno of pidfd_open (ESRCH
  // when there is no such process, EMFILE, ...).
  static std::shared_ptr<ProcessHandle> open(pid_t pid, bool endGroupAtExit = false);

  // Closes the pidfd; neither signals nor reaps the process.
  ~ProcessHandle() = default;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;

  pid_t pid() const { return pid_; }

  // The pidfd, valid as long as the handle (for poll; never to be closed).
  int descriptor() const { return pidfd_.get(); }

  // Sends signal to the process. Returns 0, or the errno: ESRCH once the
  // process has been reaped.
  int signal(int signal) const;

  // Sends signal to the process group that the process leads (it was
  // spawned as a group leader). Returns 0, or the errno: ESRCH once the
  // process has been reaped, even when other members of its group live on.
  int signalGroup(int signal) const;

  // True once the process's exit was collected.
  bool reaped() const;

  // Waits for the process to end and reaps it: its raw wait status (as
  // waitpid reports it), or kLostWaitStatus; at once when it was reaped
  // already (kLostWaitStatus then too).
  // Requires: no reaper watches the process (Spawn.hpp's spawnUnwatched).
  int wait();

 private:
  friend struct reaper_detail::Core;  // the reaper
  ProcessHandle(pid_t pid, files::FileDescriptor pidfd, bool endGroupAtExit)
      : pid_(pid), pidfd_(std::move(pidfd)), endGroupAtExit_(endGroupAtExit) {}

  // Reaps the process when it has exited (ending its group first with
  // endGroupAtExit, and then, with `strays`, putting there handles of the
  // group's other members that are children of this program): its raw wait
  // status (as waitpid reports it), or kLostWaitStatus. nullopt while it
  // runs, or when it was reaped already.
  std::optional<int> reapIfExited(std::vector<std::shared_ptr<ProcessHandle>>* strays = nullptr);

  const pid_t pid_;
  const files::FileDescriptor pidfd_;
  const bool endGroupAtExit_;
  mutable std::mutex mutex_;
  bool reaped_ = false;  // guarded by mutex_
};

}  // namespace sorvenix::platform
