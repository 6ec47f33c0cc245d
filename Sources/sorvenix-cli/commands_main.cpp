// sorvenix-cli-commands: sorvenix-cli's plug-in commands ("plugin"), which
// link the plug-in platform. sorvenix-cli replaces itself with this program
// for them, passing its arguments unchanged: the first argument names the
// command.
#include <string>
#include <vector>

#include "sorvenix-cli/CommandsProgram.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  cli::startCommandProgram(cli::commandsProgramName, argc, argv);
  cli::PluginCommand::main(std::vector<std::string>(argv + 2, argv + argc));
}
