// PluginPackager::run: the developer tools (cmake, sorvenix-codesign).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginError.hpp"

extern char** environ;

namespace sorvenix::host {
namespace {

struct SpawnSetup {
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string PluginPackager::run(const std::string& tool, const std::vector<std::string>& arguments,
                                const std::string& folder) {
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), tool);
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, pipe[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str());
  // This program ignores SIGPIPE; the tool gets the default back.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> words{tool};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, tool.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    throw std::system_error(spawned, std::generic_category(), tool);
  }
  std::string output;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(pipe[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe[0]);
  if (waitForExit(pid) == 0) return output;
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
