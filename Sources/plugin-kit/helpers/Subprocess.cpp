#include "plugin-kit/helpers/Subprocess.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Platform/Text/Text.hpp"

namespace sorvenix::kit::Subprocess {
namespace {

std::string readToEnd(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

}  // namespace

Result run(const std::string& executable, const std::vector<std::string>& arguments,
           const std::optional<std::string>& directory, bool noInput) {
  platform::SpawnOptions options;
  // The child enters directory before it starts the program: a relative
  // program is made absolute from our own folder first.
  options.program = executable.empty() || executable[0] == '/'
                        ? executable
                        : (std::filesystem::current_path() / executable).string();
  options.arguments = arguments;
  options.workingFolder = directory;
  options.input = noInput ? platform::ChildStream::null : platform::ChildStream::inherit;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::sameAsOutput;

  struct Exit {
    platform::Semaphore done;
    int waitStatus = 0;  // written before done is signalled
  };
  auto exit = std::make_shared<Exit>();
  auto spawned = platform::spawn(options, platform::globalQueue(platform::QoS::utility), [exit](int waitStatus) {
    exit->waitStatus = waitStatus;
    exit->done.signal();
  });
  std::string bytes = readToEnd(spawned.output.get());
  spawned.output.reset();
  exit->done.wait();
  const int status = exit->waitStatus;
  return Result{WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status),
                platform::text::repairUTF8(bytes)};
}

}  // namespace sorvenix::kit::Subprocess
