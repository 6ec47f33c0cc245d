// Runs a program with pipes on its standard input, output and error, for
// end-to-end tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace sorvenix::testing {

// Has no thread of its own: output and error grow only while one of the waiting calls runs.
// finish() or wait() collects the exit status; a child not waited for is killed by the destructor.
class ChildProcess {
 public:
  // Starts `program` with the arguments; `environment` entries
  // ("NAME=value") are added to (or replace those of) the test's own.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) {
    int in[2], out[2], err[2];
    // Close-on-exec leaves the child only the copies that dup2 puts on 0, 1 and 2. If it inherited
    // in[1] as well, it would hold its own input open and never see the end after closeInput().
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask pass through exec. Both are reset so that the child
    // reacts to SIGPIPE and SIGINT by default, whatever the test process has set.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> args{program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers refer into args, so it must be complete first: growing it later could move the
    // strings. The same holds for env and envp below.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      bool replaced = false;
      for (const std::string& mine : environment) {
        // Names are compared up to and including the equals sign, so HOME=/tmp replaces HOME=/root
        // but leaves HOMEDIR=/srv alone.
        if (entry.substr(0, entry.find('=') + 1) == std::string_view(mine).substr(0, mine.find('=') + 1))
          replaced = true;
      }
      if (!replaced) env.emplace_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // posix_spawn does not search PATH, so program must be a path. It leaves the pid unspecified
    // on failure, hence the reset that started() relies on.
    if (posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent drops the child's ends. With out[1] or err[1] still open here, reading would
    // never reach the end of the stream.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    input_ = in[1];
    output_ = out[0];
    error_ = err[0];
  }

  ~ChildProcess() {
    // After wait() the pid is already reaped and may belong to another process, so it must not be
    // signalled again.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {input_, output_, error_}) {
      if (fd >= 0) close(fd);
    }
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes to the program's standard input.
  void write(std::string_view text) {
    // A pipe may take only part of the text, so the loop goes on with the remainder. After a
    // failed write the rest is dropped without telling the caller.
    while (!text.empty() && input_ >= 0) {
      const ssize_t n = ::write(input_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void closeInput() {
    if (input_ >= 0) close(input_);
    // The -1 makes a second call, and any later write(), do nothing.
    input_ = -1;
  }

  void signal(int number) { kill(pid_, number); }

  // Reads output until standard error holds `text` (counted from `from`),
  // the program closes both streams, or the deadline passes. True when found.
  bool waitForError(std::string_view text, std::size_t from = 0,
                    std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return waitFor(error, text, from, deadline);
  }
  bool waitForOutput(std::string_view text, std::size_t from = 0,
                     std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return waitFor(output, text, from, deadline);
  }

  // Closes the input, reads everything and returns the exit status
  // (128 + signal number when a signal ended the program).
  int finish(std::chrono::seconds deadline = std::chrono::seconds(120)) {
    closeInput();
    return wait(deadline);
  }

  // Reads everything until both streams close and returns the exit status.
  int wait(std::chrono::seconds deadline = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while ((output_ >= 0 || error_ >= 0) && std::chrono::steady_clock::now() < end) pump(100);
    // A stream still open here means the deadline passed. The kill keeps waitpid from waiting on a
    // program that would not end; the result is then usually 128 + 9 = 137.
    if (output_ >= 0 || error_ >= 0) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // The class only appends to these, so a size noted earlier can serve as `from` to find only
  // newer text.
  std::string output;
  std::string error;

 private:
  bool waitFor(const std::string& stream, std::string_view text, std::size_t from, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      // Searched before the end is checked, so text that arrived with the last read still counts.
      // Something must lie beyond `from`, even when the text is empty.
      if (stream.size() > from && stream.find(text, from) != std::string::npos) return true;
      if ((output_ < 0 && error_ < 0) || std::chrono::steady_clock::now() >= end) return false;
      pump(100);
    }
  }

  void pump(int milliseconds) {
    // poll() skips negative descriptors and reports no events for them, so a closed stream simply
    // sits out.
    pollfd fds[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
    if (poll(fds, 2, milliseconds) <= 0) return;
    readFrom(fds[0], output_, output);
    readFrom(fds[1], error_, error);
  }

  static void readFrom(const pollfd& polled, int& fd, std::string& into) {
    // A hang-up is read too: the read that returns 0 is what marks the stream as ended.
    if (fd < 0 || (polled.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return;
    char buffer[65536];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else {
      close(fd);
      // fd refers to output_ or error_, so this is the -1 that the waiting loops look for.
      fd = -1;
    }
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
};

}  // namespace sorvenix::testing
