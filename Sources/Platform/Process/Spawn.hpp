// Starting a child program: posix_spawn with the house rules for children,
// and its exit watched by the process reaper from the first instant.
//
// The child gets exactly descriptors 0, 1 and 2, and 3 when one is passed
// (every other descriptor is closed in it, also one a library opened without close-on-exec), an empty
// signal mask, and SIGPIPE at its default action (this program ignores it;
// the child must not inherit that). Each of its three streams is inherited
// from this process, the null device, or a pipe whose other end the caller
// gets; the caller's ends are close-on-exec. Standard error may also join
// standard output (sameAsOutput), so that one pipe carries both in the order
// written.
//
// Threads: spawn may be called from any thread; a child that ends with
// this process is forked from a thread of spawn's own that lasts as long as
// the process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/ProcessHandle.hpp"
#include "Platform/Dispatch/ProcessReaper.hpp"
#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {

enum class ChildStream { inherit, null, pipe, sameAsOutput };

struct SpawnOptions {
  // The executable's path, run as it is (no search of PATH); also argument 0.
  std::string program;
  // The arguments after argument 0.
  std::vector<std::string> arguments;
  // "NAME=value" entries; absent: this process's environment.
  std::optional<std::vector<std::string>> environment{};
  // The child's working folder; absent: this process's.
  std::optional<std::string> workingFolder{};
  // The child leads a new process group (ProcessHandle::signalGroup).
  bool newProcessGroup = false;
  ChildStream input = ChildStream::inherit;
  ChildStream output = ChildStream::inherit;
  // sameAsOutput is for error only.
  ChildStream error = ChildStream::inherit;
  // A descriptor of this process that the child gets as descriptor 3 (the
  // sandbox launcher finds the executable it runs there); -1 for none. The
  // caller keeps it and closes it.
  int passedDescriptor = -1;
  // With newProcessGroup: the group is killed when the child has exited,
  // before it is reaped (ProcessHandle::open's endGroupAtExit).
  bool endGroupAtExit = false;
  // The child finds this process's id in its environment (parentVariable),
  // to end with this process (ParentDeath.hpp); spawn() then forks it from
  // a thread that lasts as long as the process, spawnUnwatched() from the
  // calling thread, whose end ends the child.
  bool endWithParent = false;
};

struct SpawnedProcess {
  std::shared_ptr<ProcessHandle> process;
  files::FileDescriptor input;   // writes to the child's standard input; set when a pipe
  files::FileDescriptor output;  // reads the child's standard output; set when a pipe
  files::FileDescriptor error;   // reads the child's standard error; set when a pipe
};

// Starts the program and has reaper watch it: onExit(waitStatus) is queued on
// exitQueue once it has exited (ProcessReaper::watch).
// Errors: throws std::system_error with the errno of the failure: the
// program is missing (ENOENT), not executable (EACCES, ENOEXEC), the working
// folder cannot be entered, an argument or entry holds a NUL byte (EINVAL),
// descriptors, processes or threads run out. Then no child remains and no descriptor
// was left open.
// Requires: exitQueue outlives the queuing of onExit.
SpawnedProcess spawn(const SpawnOptions& options, DispatchQueue& exitQueue, ProcessReaper::ExitHandler onExit,
                     ProcessReaper& reaper = processReaper());

// Starts the program as spawn does, watched by no reaper: the caller reaps
// it with ProcessHandle::wait(). Starts no thread, so a process that must
// stay single-threaded (one that forks and goes on) may use it; the child
// is forked from the calling thread.
// Errors: as spawn's.
SpawnedProcess spawnUnwatched(const SpawnOptions& options);

}  // namespace sorvenix::platform
