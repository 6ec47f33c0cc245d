// PluginPackager::run: the developer tools (cmake, sorvenix-codesign),
// started by the platform's spawn (Platform/Process/Spawn.hpp).
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Process/Spawn.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

// Reads both streams as they come, in the order they come, until both end:
// reading one to its end first could leave the tool blocked on the other.
std::string collect(platform::FileDescriptor& output, platform::FileDescriptor& error) {
  std::string text;
  pollfd fds[2] = {{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}};
  char buffer[65536];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& polled : fds) {
      if (polled.fd < 0 || polled.revents == 0) continue;
      const ssize_t n = ::read(polled.fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        polled.fd = -1;
      }
    }
  }
  return text;
}

}  // namespace

std::string PluginPackager::run(const std::string& tool, const std::vector<std::string>& arguments,
                                const std::string& folder) {
  platform::SpawnOptions options;
  options.program = tool;
  options.arguments = arguments;
  options.workingFolder = folder;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::pipe;
  auto exit = std::make_shared<std::promise<int>>();
  platform::SpawnedProcess child = platform::spawn(options, platform::globalQueue(platform::QoS::utility),
                                                   [exit](int status) { exit->set_value(status); });
  const std::string output = collect(child.output, child.error);
  const int status = exit->get_future().get();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  throw PluginError::invalid(platform::localization::localized(
      "{0} {1} failed:\n{2}", "A tool (cmake, sorvenix-codesign…) and its first argument failed, then what it printed",
      {platform::paths::lastPathComponent(tool), arguments.empty() ? "" : arguments.front(), output}));
}

std::string PluginPackager::codesignTool() {
  const std::optional<std::string> self = platform::paths::runningExecutable();
  const std::string folder = self ? self->substr(0, self->rfind('/')) : ".";
  return folder + "/sorvenix-codesign";
}

}  // namespace sorvenix::host
