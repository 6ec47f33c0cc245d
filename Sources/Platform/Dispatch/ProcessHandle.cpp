#include "Platform/Dispatch/ProcessHandle.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

// Looks at the process of `pidfd` without reaping it: waitid's result,
// with info.si_pid 0 while it runs. Fails with ECHILD for a process that is
// not a child of this one.
int peekAt(int pidfd, siginfo_t& info) {
  int result;
  do {
    result = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result < 0 && errno == EINTR);
  return result;
}

bool isOwnChild(const ProcessHandle& process) {
  siginfo_t info{};
  return peekAt(process.descriptor(), info) == 0;
}

// Handles of this process's children in process group `group` other than
// its leader. Each is checked again once its pidfd holds it: until it is
// reaped, which only this process does, a child's id is its own.
std::vector<std::shared_ptr<ProcessHandle>> childrenLeftIn(pid_t group) {
  std::vector<std::shared_ptr<ProcessHandle>> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    const auto pid = static_cast<pid_t>(number);
    if (*end != '\0' || number <= 0 || pid == group || getpgid(pid) != group) continue;
    try {
      auto member = ProcessHandle::open(pid);
      if (isOwnChild(*member) && getpgid(pid) == group) children.push_back(std::move(member));
    } catch (const std::system_error&) {
      // Gone meanwhile, or out of descriptors: nothing to hold.
    }
  }
  closedir(proc);
  return children;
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

std::optional<int> ProcessHandle::reapIfExited(std::vector<std::shared_ptr<ProcessHandle>>* strays) {
  std::lock_guard lock(mutex_);
  if (reaped_) return std::nullopt;
  siginfo_t info{};
  if (endGroupAtExit_) {
    // Looked at without reaping: until the reaping the group's id is the leader's.
    if (peekAt(pidfd_.get(), info) == 0 && info.si_pid != 0) {
      killpg(pid_, SIGKILL);
      if (strays != nullptr) *strays = childrenLeftIn(pid_);
    }
    info = {};
  }
  int result;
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
