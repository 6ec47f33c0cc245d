// Running the import tool and collecting what it prints, through the
// platform's runToEnd (Platform/Process/RunToEnd.hpp). Unlike the kit's
// Subprocess::run it gives the tool no standard input (the text helper's own
// input is its connection), bounds the output and keeps the bytes as
// printed.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvenix::texthelper {

struct ToolResult {
  int status = 0;      // exit status, or 128 + signal number
  std::string output;  // standard output and standard error, as written
};

// The tool could not be started, or printed more than it may.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tool printed more than it may.
class ToolOutputTooLong : public ToolError {
 public:
  using ToolError::ToolError;
};

// Runs `program` with `arguments`: standard input from /dev/null, standard
// output and standard error joined on one pipe, read to the end, then waits
// for the program. Throws ToolError when it cannot be started,
// ToolOutputTooLong when it prints more than maxOutputBytes (it is then
// killed). Thread-safe; blocks the caller;
// starts no thread.
ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments, std::size_t maxOutputBytes);

}  // namespace sorvenix::texthelper
