// runToEnd: runs a program to its end and collects what it printed, up to a
// bound.
//
// The child is started as spawnUnwatched starts it (Spawn.hpp), with the
// options' program, arguments, environment, folder and standard input; its
// standard output and standard error share one pipe, so the output keeps the
// order in which it wrote both (the options' output and error are not used).
// Reads to the end of the pipe, then reaps the child: a child that prints
// more than a pipe holds never stalls, and one that leaves a background
// process holding the pipe keeps the caller waiting. A child that prints
// more than maxOutputBytes is killed (SIGKILL) and reaped at once. There is
// no time limit.
//
// Threads: any thread; blocks it for the whole life of the child. Starts no
// thread (the child is reaped through its handle), so a process that forks
// and goes on may use it.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

#include "Platform/Process/Spawn.hpp"

namespace sorvenix::platform {

struct RunOutput {
  int waitStatus = 0;    // as waitpid reports it
  std::string output;    // the bytes as printed, at most the bound
  bool tooMuch = false;  // killed for printing more than the bound
};

// Errors: throws std::system_error as spawn does when the child cannot
// start. A failing child is no error.
RunOutput runToEnd(SpawnOptions options, std::size_t maxOutputBytes = std::numeric_limits<std::size_t>::max());

}  // namespace sorvenix::platform
