// sorvenix-cli-commands: sorvenix-cli's plug-in commands ("plugin"), which
// link the plug-in platform. sorvenix-cli replaces itself with this program
// for them, passing its arguments unchanged: the first argument names the
// command.
#include <malloc.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "sorvenix-cli/CommandsProgram.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  // As sorvenix-cli: one malloc arena, no SIGPIPE, line-buffered output.
  mallopt(M_ARENA_MAX, 1);
  platform::ignoreSigpipe();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  cli::requireCommandProgram(cli::commandsProgramName, argc, argv);
  cli::PluginCommand::main(std::vector<std::string>(argv + 2, argv + argc));
}
