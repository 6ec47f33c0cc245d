#include "plugin-kit/helpers/Subprocess.hpp"

#include <sys/wait.h>

#include <filesystem>

#include "Platform/Process/RunToEnd.hpp"
#include "Platform/Text/Text.hpp"

namespace sorvenix::kit::Subprocess {

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::string>& directory, bool noInput) {
  platform::SpawnOptions options;
  // The child enters directory before it starts the program: a relative
  // program is made absolute from our own folder first.
  options.program =
      executable.empty() || executable[0] == '/' ? executable : (std::filesystem::current_path() / executable).string();
  options.arguments = arguments;
  options.workingFolder = directory;
  options.input = noInput ? platform::ChildStream::null : platform::ChildStream::inherit;
  const platform::RunOutput ran = platform::runToEnd(std::move(options));
  const int status = ran.waitStatus;
  return Result{WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status), platform::text::repairUTF8(ran.output)};
}

}  // namespace sorvenix::kit::Subprocess
