/*
 * Holds the first interrupt until the command reaches a point where it may end, or acts on it at
 * once while a question is open. One mutex orders the signal thread against the command's thread.
 */
#include "sorvenix-cli/InstallInterrupts.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

namespace sorvenix::cli {

InstallInterrupts::InstallInterrupts() : waiter_({SIGINT, SIGTERM, SIGHUP}, [this](int signal) { arrived(signal); }) {}

void InstallInterrupts::arrived(int signal) {
  std::lock_guard guard(lock_);
  if (signal_ == 0) signal_ = signal;
  // The command's thread waits in the question's read, which the blocked
  // signal does not interrupt: the declining is done here.
  if (asking_ != nullptr) end(signal_, *asking_, true);
}

void InstallInterrupts::checkpoint(const std::function<void()>& decline) {
  std::lock_guard guard(lock_);
  if (signal_ != 0) end(signal_, decline, false);
}

bool InstallInterrupts::ask(const std::function<void()>& decline, const std::function<bool()>& question) {
  {
    std::lock_guard guard(lock_);
    if (signal_ != 0) end(signal_, decline, false);
    // Set under the same lock as the check above, so a signal is either seen there or finds
    // asking_ ready.
    asking_ = &decline;
  }
  const bool answer = question();
  // If arrived() is already declining, this blocks until the process ends, so a late answer cannot
  // start the install.
  std::lock_guard guard(lock_);
  asking_ = nullptr;
  return answer;
}

void InstallInterrupts::end(int signal, const std::function<void()>& decline, bool midLine) {
  if (midLine) std::fputs("\n", stdout);
  decline();
  // _exit() does not flush stdio, so buffered text would be lost. The status for SIGINT (2) is
  // 130.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(128 + signal);
}

}  // namespace sorvenix::cli
