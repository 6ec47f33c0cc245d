#include "text-helper/Importers/ToolRun.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

#include "Platform/Process/Spawn.hpp"

namespace sorvenix::texthelper {

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments, std::size_t maxOutputBytes) {
  platform::SpawnOptions options;
  options.program = program;
  options.arguments = arguments;
  // The text helper's own standard input is its connection.
  options.input = platform::ChildStream::null;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::sameAsOutput;

  platform::SpawnedProcess spawned;
  try {
    // Reaped here, so that no thread starts: the text helper forks its workers from this process.
    spawned = platform::spawnUnwatched(options);
  } catch (const std::system_error& error) {
    throw ToolError("can't run " + program + ": " + std::strerror(error.code().value()));
  }

  ToolResult result;
  char buffer[65536];
  bool tooMuch = false;
  for (;;) {
    const ssize_t n = ::read(spawned.output.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (result.output.size() + static_cast<std::size_t>(n) > maxOutputBytes) {
      tooMuch = true;
      spawned.process->signal(SIGKILL);
      break;
    }
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  spawned.output.reset();
  const int status = spawned.process->wait();
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (tooMuch) throw ToolError(program + " printed more than " + std::to_string(maxOutputBytes) + " bytes");
  return result;
}

}  // namespace sorvenix::texthelper
