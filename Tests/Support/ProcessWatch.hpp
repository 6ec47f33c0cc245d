// Watching processes that are not this one's children: a process's end
// through a pidfd, and its children as the kernel lists them.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace sorvenix::testing {

// ended() waits for the process's end.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
  ~ProcessWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  bool ended(int milliseconds = 60000) const {
    pollfd polled{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&polled, 1, milliseconds) == 1;
  }

 private:
  int fd_;
};

// The children of a process now.
inline std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream listed("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; listed >> child;) children.push_back(child);
  return children;
}

}  // namespace sorvenix::testing
