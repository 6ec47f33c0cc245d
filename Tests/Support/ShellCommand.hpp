// Runs a shell command line for a test and collects its standard output,
// for the command-line tools used as oracles.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace sorvenix::testing {

struct CommandResult {
  int status = -1;  // the exit status; -1 when the command did not run or end normally
  std::string output;
};

// `command` runs under /bin/sh; append "2>&1" to collect standard error too.
inline CommandResult runShellCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[65536];
  for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
  const int status = pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// `text` quoted for the shell, so that any bytes but NUL pass unchanged.
inline std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

}  // namespace sorvenix::testing
