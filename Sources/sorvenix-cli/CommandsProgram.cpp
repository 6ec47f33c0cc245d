#include "sorvenix-cli/CommandsProgram.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Platform/Paths/Paths.hpp"
#include "sorvenix-cli/Localized.hpp"

namespace sorvenix::cli {
namespace {

[[noreturn]] void fail(const std::string& message) {
  const std::string line =
      std::string(localized("error: ", "sorvenix-cli: before an error's message")) + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::exit(1);
}

}  // namespace

bool callsCommandsProgram(int argc, char* const* argv) {
  if (argc < 2) return false;
  const std::string_view first(argv[1]);
  return first == "plugin" || first == "mcp";
}

void execCommandsProgram(char* const* argv) {
  const std::optional<std::string> self = platform::paths::runningExecutable();
  if (!self) {
    const int error = errno;
    fail(std::string(localized("cannot find the folder of this program: ",
                               "sorvenix-cli: /proc/self/exe unreadable, then the reason")) +
         std::strerror(error));
  }
  // /proc/self/exe is absolute, links resolved: its folder is the build's
  // or the installation's bin folder, wherever the caller's path pointed.
  const std::string program = self->substr(0, self->rfind('/') + 1) + std::string(commandsProgramName);
  ::execv(program.c_str(), argv);
  const int error = errno;
  fail(std::string(localized("cannot run ", "sorvenix-cli: before the path of a program it could not start")) +
       program + ": " + std::strerror(error));
}

}  // namespace sorvenix::cli
