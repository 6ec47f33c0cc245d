// Runs part of a test in a child process with a mount namespace of its
// own, so that the test may mount file systems (a tmpfs inside its temporary
// folder) without touching the machine's mounts. The namespace is made with
// unshare(CLONE_NEWNS) when the process may, else together with a new user
// namespace in which the user is root; mounts are made private first, so
// nothing propagates out.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace sorvenix::testing {

struct NamespaceRun {
  bool ran = false;    // false: no namespace could be made; output says why
  std::string output;  // the body's result, or the reason it did not run
};

namespace mount_namespace_detail {

inline void writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

inline bool writeFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace mount_namespace_detail

// Runs body in a forked child inside a new mount namespace and returns what
// it returned. The body may call skipNamespace(reason) to report that the
// namespace cannot do what the test needs (for example, mounting failed).
// The child ends with _exit; the body must not use GoogleTest assertions.
[[noreturn]] inline void skipNamespace(int pipeFd, const std::string& reason) {
  mount_namespace_detail::writeAll(pipeFd, reason + ": " + std::strerror(errno));
  _exit(77);
}

inline NamespaceRun runInMountNamespace(const std::function<std::string(int pipeFd)>& body) {
  using namespace mount_namespace_detail;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {false, "pipe failed"};
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  const pid_t pid = fork();
  if (pid < 0) return {false, "fork failed"};
  if (pid == 0) {
    close(fds[0]);
    const int out = fds[1];
    if (unshare(CLONE_NEWNS) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) skipNamespace(out, "unshare");
      writeFile("/proc/self/setgroups", "deny");
      if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
        skipNamespace(out, "user namespace mapping");
      }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) skipNamespace(out, "private mounts");
    writeAll(out, body(out));
    _exit(0);
  }
  close(fds[1]);
  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(chunk, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return {false, output};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return {true, "child failed with status " + std::to_string(status) + ": " + output};
  }
  return {true, output};
}

}  // namespace sorvenix::testing
