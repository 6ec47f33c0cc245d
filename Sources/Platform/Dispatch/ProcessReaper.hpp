// ProcessReaper: learns of child exits and reaps the children, one thread for
// all of them, without SIGCHLD.
//
// Each watched child is a pidfd in one epoll set; a pidfd turns readable when
// its process has exited. The reaper's thread ("sorvenix.reaper", started on
// the first watch) then reaps that child alone with waitid(P_PIDFD), so
// children that others spawned (a library's, a test's) are never taken from
// them, and queues the child's exit handler on the queue the watcher chose,
// with the raw wait status as waitpid gives it: exit code n gives n << 8
// (exit 3 gives 768), a kill by a signal gives the signal number (SIGKILL
// gives 9), with 0x80 added when a core was dumped; kLostWaitStatus when
// something else reaped the child first. Each handler runs once. A child
// watched with endGroupAtExit hands over, at its end, what it made this
// process's children in its group (ProcessHandle.hpp): the reaper reaps
// them as they die, and reports nothing.
//
// Threads: every member may be called from any thread. Handlers run on their
// queues, never on the reaper's thread, so they may block and may watch
// other children.
#pragma once

#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/ProcessHandle.hpp"

namespace sorvenix::platform {

namespace reaper_detail {
struct Core;
}

class ProcessReaper {
 public:
  using ExitHandler = std::function<void(int waitStatus)>;

  // Errors: stops the process when the epoll set cannot be made.
  ProcessReaper();

  // Stops the thread. Children still watched are left unreaped and their
  // handlers are dropped; handlers already queued still run. May be called
  // from any thread, a handler's too (it waits for no queue).
  ~ProcessReaper();
  ProcessReaper(const ProcessReaper&) = delete;
  ProcessReaper& operator=(const ProcessReaper&) = delete;

  // Watches process; once it has exited, reaps it and queues
  // onExit(waitStatus) on queue. A process that has exited already is
  // reported at once. The reaper keeps the handle until then.
  // Requires: process is watched once, by one reaper; queue outlives the
  // queuing of onExit.
  // Errors: throws std::system_error when the thread cannot start or the
  // pidfd cannot join the epoll set; the process is not watched then (the
  // caller reaps it).
  void watch(std::shared_ptr<ProcessHandle> process, DispatchQueue& queue, ExitHandler onExit);

 private:
  const std::shared_ptr<reaper_detail::Core> core_;
};

// The process's reaper; never destroyed.
ProcessReaper& processReaper();

}  // namespace sorvenix::platform
