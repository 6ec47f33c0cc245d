// Spawn options that run a script with /bin/sh, for tests of child processes.
#pragma once

#include <string>

#include "Platform/Process/Spawn.hpp"

namespace sorvenix::testing {

inline platform::SpawnOptions shellScript(const std::string& script) {
  platform::SpawnOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  return options;
}

}  // namespace sorvenix::testing
