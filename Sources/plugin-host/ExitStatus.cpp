/*
 * Sorts a wait status into exit, signal or neither with the wait macros and words each case.
 */
#include "plugin-host/ExitStatus.hpp"

#include <sys/wait.h>

#include <cstring>

namespace sorvenix::host {

std::string exitDescription(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exited (status " + std::to_string(WEXITSTATUS(waitStatus)) + ")";
  if (WIFSIGNALED(waitStatus)) {
    const int signal = WTERMSIG(waitStatus);
    const char* name = sigdescr_np(signal);  // thread-safe, unlike strsignal
    // The name is null for a number that is no known signal; the number then stands alone.
    return "was ended by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string());
  }
  return "ended (wait status " + std::to_string(waitStatus) + ")";
}

}  // namespace sorvenix::host
