// PluginPackager::run: the developer tools (cmake, sorvenix-codesign),
// run to their end by the platform (Platform/Process/RunToEnd.hpp).
#include <sys/wait.h>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Process/RunToEnd.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {

// Returns what the tool printed if it exits with 0; otherwise that output goes into the error. A
// failed "/usr/bin/cmake --build x" is reported as "cmake --build failed:" and then the output.
std::string PluginPackager::run(const std::string& tool, const std::vector<std::string>& arguments,
                                const std::string& folder) {
  platform::SpawnOptions options;
  options.program = tool;
  options.arguments = arguments;
  options.workingFolder = folder;
  const platform::RunOutput ran = platform::runToEnd(std::move(options));
  const std::string& output = ran.output;
  const int status = ran.waitStatus;
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first. A tool
  // ended by a signal therefore counts as failed.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  throw PluginError::invalid(platform::localization::localized(
      "{0} {1} failed:\n{2}", "A tool (cmake, sorvenix-codesign…) and its first argument failed, then what it printed",
      {platform::paths::lastPathComponent(tool), arguments.empty() ? "" : arguments.front(), output}));
}

// Looks beside the running program: /opt/bin/sorvenix-cli gives /opt/bin/sorvenix-codesign.
// Without a known program path it is relative to the working folder.
std::string PluginPackager::codesignTool() {
  const std::optional<std::string> self = platform::paths::runningExecutable();
  const std::string folder = self ? self->substr(0, self->rfind('/')) : ".";
  return folder + "/sorvenix-codesign";
}

}  // namespace sorvenix::host
