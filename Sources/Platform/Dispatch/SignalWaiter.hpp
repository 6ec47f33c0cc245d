// Signals handled on a thread of their own instead of in a signal handler.
//
// The signals are blocked in every thread, so the kernel keeps them pending
// for the process, and one dedicated thread takes them with sigwaitinfo and
// calls an ordinary function, which may lock, log and queue work. For that,
// the signals must be blocked before the program starts any other thread
// (threads inherit the mask of the thread that starts them): a program calls
// blockSignals first thing in main. Runtime threads block the common process
// signals themselves, too (RuntimeThread.hpp).
//
// Also here: ignoreSigpipe, which every program calls, so that a write to a
// departed peer fails with EPIPE instead of ending the process.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

namespace sorvenix::platform {

// Blocks signals in the calling thread; threads it starts later inherit that.
void blockSignals(std::initializer_list<int> signals);

// Sets SIGPIPE to be ignored for the whole process. Children started later
// must get the default back (the process spawner resets it).
void ignoreSigpipe();

// Waits for signals on a dedicated thread ("sorvenix.signals") and calls
// handler(signal) there, one signal at a time, for as long as the object
// lives.
//
// Threads: handler runs on the waiting thread; the destructor must not be
// called from handler.
class SignalWaiter {
 public:
  // Blocks signals in the calling thread too and starts the thread.
  // Requires: signals is not empty; signals are blocked in every other thread of the process
  // (blockSignals before any thread started), or they may reach a thread
  // that is not waiting for them, with their default effect.
  // Errors: throws std::system_error when the thread cannot start.
  SignalWaiter(std::initializer_list<int> signals, std::function<void(int)> handler);

  // Stops waiting and joins the thread. Signals that arrive afterwards stay
  // pending (they are still blocked).
  ~SignalWaiter();
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace sorvenix::platform
