#include "text-helper/Importers/ToolRun.hpp"

#include <sys/wait.h>

#include <cstring>
#include <system_error>

#include "Platform/Process/RunToEnd.hpp"

namespace sorvenix::texthelper {

ToolResult runTool(const std::string& program, const std::vector<std::string>& arguments, std::size_t maxOutputBytes) {
  platform::SpawnOptions options;
  options.program = program;
  options.arguments = arguments;
  // The text helper's own standard input is its connection.
  options.input = platform::ChildStream::null;

  platform::RunOutput ran;
  try {
    // No thread starts: the text helper forks its workers from this process.
    ran = platform::runToEnd(std::move(options), maxOutputBytes);
  } catch (const std::system_error& error) {
    throw ToolError("can't run " + program + ": " + std::strerror(error.code().value()));
  }
  if (ran.tooMuch) {
    throw ToolOutputTooLong(program + " printed more than " + std::to_string(maxOutputBytes) + " bytes");
  }
  const int status = ran.waitStatus;
  return ToolResult{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), std::move(ran.output)};
}

}  // namespace sorvenix::texthelper
