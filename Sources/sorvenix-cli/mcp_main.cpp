// sorvenix-cli-mcp: sorvenix-cli's MCP server ("mcp"), the program an AI
// agent starts. It links the MCP server, the agent socket's client and the
// session bus call that starts the application, and nothing of the plug-in
// platform, so that it answers soon after its start. sorvenix-cli replaces
// itself with this program, passing its arguments unchanged: the first
// argument is "mcp".
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sorvenix-cli/CommandsProgram.hpp"
#include "sorvenix-cli/MCPCommand.hpp"

using namespace sorvenix;

int main(int argc, char** argv) {
  cli::startCommandProgram(cli::mcpProgramName, argc, argv);
  // The session token is a secret: other users can read this process's
  // arguments in /proc, so its copy there is blanked at once.
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--token") std::fill(argv[i + 1], argv[i + 1] + std::strlen(argv[i + 1]), 'x');
  }
  cli::MCPCommand::main(arguments);
}
