// sorvenix-sandbox --id ID --program PATH --bundle DIR --container DIR
//                  [--network] [--read-only PATH]...
// Runs the executable open at descriptor 3 confined to that policy
// (Platform/Security/Sandbox/SandboxLauncher.hpp).
#include "Platform/Security/Sandbox/SandboxLauncher.hpp"

#include <csignal>

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  return sorvenix::platform::security::runSandboxLauncher(std::vector<std::string>(argv + 1, argv + argc));
}
