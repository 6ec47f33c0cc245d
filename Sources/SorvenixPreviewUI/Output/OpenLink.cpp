/*
 * Checks the URL's scheme, spawns the opener with a clean signal state and no terminal input, and
 * leaves a background thread to collect its exit status.
 */
#include "SorvenixPreviewUI/Output/OpenLink.hpp"

#include "SorvenixPreviewUI/Cards/LinkedText.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace sorvenix::preview {

bool openLink(const std::string& url, std::string& error) {
  const auto parts = parseWebURL(url);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https")) {
    error = "only web links are opened: " + url;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // This program ignores SIGPIPE; the opener gets the default back.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A blocked-signal mask survives exec, so without the empty mask the opener would inherit the
  // quit signals that blockQuitSignals blocks.
  posix_spawnattr_setsigmask(&attributes, &none);
  // The two signal sets above take effect only when their flags are set here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = "xdg-open", argument = url;
  std::vector<char*> argv{program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns the error number itself, so the message is built from that and not from
  // errno.
  if (spawned != 0) {
    error = "xdg-open cannot be started: " + std::string(std::strerror(spawned));
    return false;
  }
  // An unwaited child would stay a zombie; pid is captured by value because this function returns
  // first.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace sorvenix::preview
