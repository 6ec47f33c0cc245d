#include "plugin-kit/plugin/PluginMain.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Process/ParentDeath.hpp"
#include "plugin-kit/plugin/PluginSession.hpp"

namespace sorvenix::kit::PluginMain {
namespace {

[[noreturn]] void failStart(const char* what) {
  std::fprintf(stderr, "plugin: %s: %s\n", what, std::strerror(errno));
  _exit(1);
}

// The host's lines get descriptors of their own; 0 and 1 are taken away
// from plug-in code.
std::pair<platform::files::FileDescriptor, platform::files::FileDescriptor> takeStandardStreams() {
  platform::files::FileDescriptor input(fcntl(0, F_DUPFD_CLOEXEC, 3));
  platform::files::FileDescriptor output(fcntl(1, F_DUPFD_CLOEXEC, 3));
  if (!input.valid() || !output.valid()) failStart("standard streams");
  std::fflush(stdout);
  if (dup2(2, 1) < 0) failStart("dup2");
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 0);
    close(null);
  }
  // Output that still goes through stdio reaches the log line by line.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  return {std::move(input), std::move(output)};
}

}  // namespace

void run(std::shared_ptr<SorvenixPlugin> plugin) {
  // A plug-in busy in a handler would not see its input end with the host.
  if (!platform::endWithStartingProcess()) _exit(0);
  platform::ignoreSigpipe();
  auto [input, output] = takeStandardStreams();
  auto connection = RPCConnection::make(std::move(input), std::move(output), "plugin");
  const auto session = PluginSession::make(std::move(plugin), std::move(connection));
  session->start([] {
    std::fflush(nullptr);
    _exit(0);
  });
  for (;;) pause();
}

}  // namespace sorvenix::kit::PluginMain
