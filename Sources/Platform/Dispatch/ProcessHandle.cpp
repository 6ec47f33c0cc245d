#include "Platform/Dispatch/ProcessHandle.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace sorvenix::platform {
namespace {

// Through syscall: glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)); }

int sendSignal(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

// The status word waitpid would have given for what waitid reported.
int rawWaitStatus(const siginfo_t& info) {
  switch (info.si_code) {
    case CLD_EXITED:
      return (info.si_status & 0xff) << 8;
    case CLD_KILLED:
      return info.si_status & 0x7f;
    case CLD_DUMPED:
      return (info.si_status & 0x7f) | 0x80;
    default:
      return 0;  // WEXITED reports nothing else
  }
}

}  // namespace

std::shared_ptr<ProcessHandle> ProcessHandle::open(pid_t pid, bool endGroupAtExit) {
  const int fd = openPidfd(pid);  // pidfds are always close-on-exec
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "pidfd_open");
  return std::shared_ptr<ProcessHandle>(new ProcessHandle(pid, files::FileDescriptor(fd), endGroupAtExit));
}

int ProcessHandle::signal(int signal) const { return sendSignal(pidfd_.get(), signal) == 0 ? 0 : errno; }

int ProcessHandle::signalGroup(int signal) const {
  std::lock_guard lock(mutex_);
  if (reaped_) return ESRCH;
  return killpg(pid_, signal) == 0 ? 0 : errno;
}

bool ProcessHandle::reaped() const {
  std::lock_guard lock(mutex_);
  return reaped_;
}

int ProcessHandle::wait() {
  siginfo_t info{};
  // Waited for without the lock (signals may be sent meanwhile), then reaped under it.
  while (waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  return reapIfExited().value_or(kLostWaitStatus);
}

std::optional<int> ProcessHandle::reapIfExited() {
  std::lock_guard lock(mutex_);
  if (reaped_) return std::nullopt;
  siginfo_t info{};
  int result;
  if (endGroupAtExit_) {
    // Looked at without reaping: until the reaping the group's id is the leader's.
    do {
      result = waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (result < 0 && errno == EINTR);
    if (result == 0 && info.si_pid != 0) killpg(pid_, SIGKILL);
    info = {};
  }
  do {
    result = waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result < 0 && errno == ECHILD) {
    // Something else reaped it: the process is gone, its status lost.
    reaped_ = true;
    return kLostWaitStatus;
  }
  if (result < 0 || info.si_pid == 0) return std::nullopt;
  reaped_ = true;
  return rawWaitStatus(info);
}

}  // namespace sorvenix::platform
