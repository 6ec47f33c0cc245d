// LaunchedProgram: one program the host runs for a plug-in, with its three
// pipes, its output read as lines, its end reported, and a graded stop.
//
// The program is started at once by the constructor, from `command` (a
// path, not looked up) with `arguments` as given (no shell), in `cwd`, with
// exactly `environment`. It leads a process group of its own (so a stop also
// reaches what it started), gets only descriptors 0, 1 and 2 (pipes to the
// host), an empty signal mask and SIGPIPE at its default.
//
// Output: a line is the bytes before a line feed; the line feed goes, a
// carriage return before it stays; bytes are read as UTF-8 with ill-formed
// sequences replaced. Each read of standard output that completes lines
// gives one onLines call with those lines, in order; at the end of output
// the bytes after the last line feed, when there are any, are one last
// batch of one line. Standard error gives one onStderr call per line, the
// same way. A line longer than maxLineBytes is dropped whole, so a program
// cannot make the host hold unbounded memory.
//
// End: once the program has exited, the host waits up to outputWait for the
// end of its standard output (so normally every line has been delivered
// first), marks it ended, closes its input and calls onExit once with its
// status: the exit code (0-255), 128 plus the signal number when a signal
// ended it, or -1 when its status was lost. Output may still follow when a
// process the program started keeps the pipe open longer.
//
// Lifetime: the program and its callbacks live on their own; destroying the
// object neither stops the program nor cancels a scheduled stop.
//
// Threads: write and stop may be called from any thread. onLines runs on
// the standard-output reader thread and onStderr on the standard-error
// reader thread (they may run at the same time), onExit on the global queue
// of default quality. Callbacks must not throw.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-host/LoginEnvironment.hpp"

namespace sorvenix::platform {
class ProcessHandle;
}

namespace sorvenix::host {

class LaunchedProgram {
 public:
  using LinesCallback = std::function<void(std::vector<std::string> lines)>;
  using LineCallback = std::function<void(std::string line)>;
  using ExitCallback = std::function<void(std::int32_t status)>;

  static constexpr std::size_t maxLineBytes = 8u << 20;
  // As much as the largest message a plug-in may send, so that one write
  // to a program that reads fits whole.
  static constexpr std::size_t maxQueuedInputBytes = 64u << 20;
  static constexpr std::chrono::seconds outputWait{2};

  // Starts the program.
  // Errors: throws kit::RPCError, code -32603, "can't start " + command +
  // ": " + the system's text for the failure (no such file, not
  // executable, a cwd that cannot be entered, no processes or descriptors
  // left, a NUL byte in an argument). Then no process runs and no callback
  // is ever called.
  LaunchedProgram(std::string command, std::vector<std::string> arguments, const std::string& cwd,
                  const LoginEnvironment::Environment& environment, LinesCallback onLines, LineCallback onStderr,
                  ExitCallback onExit);
  ~LaunchedProgram();
  LaunchedProgram(const LaunchedProgram&) = delete;
  LaunchedProgram& operator=(const LaunchedProgram&) = delete;

  // The process id, which is also the id of the program's process group.
  pid_t pid() const;
  const std::string& command() const { return command_; }

  // Sends the bytes of text to the program's standard input, exactly as
  // given and in the order of the calls, without ever blocking: what the
  // pipe does not take at once waits in the program's own queue and is
  // written as the program reads (kit::MessageWriter). A program that leaves more
  // than maxQueuedInputBytes unread has its input closed, and what waits is
  // dropped. Nothing happens once the program has ended or its input has
  // been closed; a failed write (the program closed its input) is ignored
  // and never raises SIGPIPE.
  void write(std::string_view text);

  // Asks the program to end: its input is closed at once (after what was
  // written before, while the program goes on reading it); after `grace`,
  // when it has not ended, its process group gets SIGTERM; after another
  // `grace`, when it still has not ended, SIGKILL. Returns at once; the
  // signals come from the global queue of default quality. Calling it again
  // schedules the same steps again.
  void stop(std::chrono::steady_clock::duration grace);

 private:
  struct Core;  // the state shared with the reader threads and the exit handler

  const std::string command_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<platform::ProcessHandle> process_;
};

}  // namespace sorvenix::host
