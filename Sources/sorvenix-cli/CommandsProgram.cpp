/*
 * Picks the program for a command and replaces the process with it, or, inside such a program,
 * confirms that it was called with its own command. The commandPrograms table drives both
 * directions: commandProgram() goes from command to program, and startCommandProgram() goes back
 * from program to command for its error text. Failures go through fail(), which does not return.
 */
#include "sorvenix-cli/CommandsProgram.hpp"

#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Paths/Paths.hpp"
#include "app/IndexModeTexts.hpp"

namespace sorvenix::cli {
namespace {

// The line is joined first so that it goes out in a single fwrite, not in pieces that other output
// could split.
[[noreturn]] void fail(const std::string& message) {
  const std::string line =
      std::string(app::localized("error: ", "sorvenix-cli: before an error's message")) + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::exit(1);
}

}  // namespace

// The match is on the whole argument: "mcp" selects its program, while "mcp2" or no argument at
// all gives nullopt.
std::optional<std::string_view> commandProgram(int argc, char* const* argv) {
  if (argc < 2) return std::nullopt;
  for (const CommandProgram& entry : commandPrograms) {
    if (entry.command == argv[1]) return entry.program;
  }
  return std::nullopt;
}

// The folder is cut after the last slash, which stays: "/opt/bin/sorvenix-cli" and
// "sorvenix-cli-mcp" give "/opt/bin/sorvenix-cli-mcp". The PATH is not searched.
void execCommandProgram(std::string_view name, char* const* argv) {
  const std::optional<std::string> self = platform::paths::runningExecutable();
  if (!self) {
    // Saved at once, because building the message makes calls that may change errno.
    const int error = errno;
    fail(std::string(app::localized("cannot find the folder of this program: ",
                               "sorvenix-cli: /proc/self/exe unreadable, then the reason")) +
         std::strerror(error));
  }
  // /proc/self/exe is absolute, links resolved: its folder is the build's
  // or the installation's bin folder, wherever the caller's path pointed.
  const std::string program = self->substr(0, self->rfind('/') + 1) + std::string(name);
  ::execv(program.c_str(), argv);
  // Reached only when execv failed, since on success it does not return.
  const int error = errno;
  fail(std::string(app::localized("cannot run ", "sorvenix-cli: before the path of a program it could not start")) +
       program + ": " + std::strerror(error));
}

void startCommandProgram(std::string_view program, int argc, char* const* argv) {
  mallopt(M_ARENA_MAX, 1);
  platform::ignoreSigpipe();
  // Must precede any output on stdout. Each finished line then reaches a pipe at once instead of
  // waiting for a full buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A nullopt compares unequal to every program, so a call without a known command also falls
  // through to the error.
  if (commandProgram(argc, argv) == program) return;
  std::string_view command;
  for (const CommandProgram& entry : commandPrograms) {
    if (entry.program == program) command = entry.command;
  }
  fail(std::string(app::localized("the first argument must be ",
                             "sorvenix-cli-commands, sorvenix-cli-mcp: called "
                             "without their command, which follows")) +
       std::string(command) +
       std::string(app::localized("; sorvenix-cli runs the others",
                             "sorvenix-cli-commands, sorvenix-cli-mcp: after the "
                             "command they run")));
}

}  // namespace sorvenix::cli
