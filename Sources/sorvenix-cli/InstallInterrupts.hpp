// InstallInterrupts: what Ctrl-C (SIGINT), SIGTERM and SIGHUP do while
// `plugin install` runs. An archive is unpacked into the plug-ins folder
// before the question is asked, and may be hundreds of megabytes: an
// interrupt must not leave it there until the next install.
//
// While the question waits for its answer, an interrupt declines at once
// (the command's `decline`: discard the candidate, say "Not installed.") and
// ends the process with status 128 + the signal. At any other time it is
// held: the command calls checkpoint() once the archive is unpacked, which
// then declines and ends alike; once installing has begun, the install runs
// to its end and the command ends as it would have.
//
// Threads: make it first in the command, before the process starts any
// other thread: the signals are blocked in every thread and taken by one
// thread of its own, which runs the declining while the question waits.
// The other calls are the command's thread's.
#pragma once

#include <functional>
#include <mutex>

#include "Platform/Dispatch/SignalWaiter.hpp"

namespace sorvenix::cli {

class InstallInterrupts {
 public:
  InstallInterrupts();
  InstallInterrupts(const InstallInterrupts&) = delete;
  InstallInterrupts& operator=(const InstallInterrupts&) = delete;

  // Ends the process (see above) after `decline` when an interrupt has come;
  // else returns.
  void checkpoint(const std::function<void()>& decline);

  // question() with `decline` ready for an interrupt meanwhile; its answer.
  // An interrupt held from before ends the process first.
  bool ask(const std::function<void()>& decline, const std::function<bool()>& question);

 private:
  void arrived(int signal);
  [[noreturn]] static void end(int signal, const std::function<void()>& decline, bool midLine);

  std::mutex lock_;
  // Guarded by lock_:
  int signal_ = 0;                                 // the first interrupt held, or 0
  const std::function<void()>* asking_ = nullptr;  // the declining, while the question waits

  platform::SignalWaiter waiter_;  // last: it calls arrived() until it is gone
};

}  // namespace sorvenix::cli
