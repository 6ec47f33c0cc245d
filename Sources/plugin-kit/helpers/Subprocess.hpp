// Subprocess::run: runs a command-line tool to completion and returns its
// status and everything it printed.
//
// The program is the file at executable (a relative path is taken from this
// process's current folder; no search of PATH, no shell); the arguments go
// to it one by one, unquoted. It runs in directory when one is given, with
// this process's environment. One pipe takes its standard output and
// standard error, so output keeps the order in which it wrote both; its
// standard input is the null device when noInput is set, else this
// process's. The child gets no other descriptor of this process.
//
// Reads to the end of the pipe, then waits for the child (the platform's
// runToEnd): a child that prints more than a pipe holds never stalls, and a
// child that leaves a background process holding the pipe keeps the caller
// waiting. There is no time limit.
//
// Threads: any thread; blocks it for the whole life of the child.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::kit::Subprocess {

struct Result {
  std::int32_t status = 0;  // the exit code, or the number of the signal that ended it
  std::string output;       // ill-formed UTF-8 replaced by U+FFFD
};

// Errors: throws std::system_error (with the errno of the failure) when the
// child cannot start: a missing program, one that is not executable, a
// folder that cannot be entered. A failing child is no error.
Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::string>& directory = std::nullopt, bool noInput = false);

}  // namespace sorvenix::kit::Subprocess
