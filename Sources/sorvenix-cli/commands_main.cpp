// sorvenix-cli-commands: sorvenix-cli's plug-in commands ("plugin") and MCP
// server ("mcp"), which link the plug-in platform. sorvenix-cli replaces
// itself with this program for them, passing its arguments unchanged: the
// first argument names the command.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "sorvenix-cli/CommandsProgram.hpp"
#include "sorvenix-cli/Localized.hpp"
#include "sorvenix-cli/MCPCommand.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  // As sorvenix-cli: one malloc arena, no SIGPIPE, line-buffered output.
  mallopt(M_ARENA_MAX, 1);
  platform::ignoreSigpipe();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  if (!cli::callsCommandsProgram(argc, argv)) {
    const std::string line = std::string(cli::localized("error: ", "sorvenix-cli: before an error's message")) +
                             std::string(cli::localized("the first argument must be plugin or mcp; "
                                                        "index mode is sorvenix-cli",
                                                        "sorvenix-cli-commands: called without a command")) +
                             "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 1;
  }
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  if (std::string_view(argv[1]) == "plugin") cli::PluginCommand::main(arguments);

  // The session token is a secret: other users can read this process's
  // arguments in /proc, so its copy there is blanked at once.
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--token") std::fill(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), 'x');
  }
  cli::MCPCommand::main(arguments);
}
