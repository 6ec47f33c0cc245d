#include "Platform/Dispatch/SignalWaiter.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cassert>
#include <cerrno>
#include <utility>

#include "Platform/Dispatch/RuntimeThread.hpp"

namespace sorvenix::platform {
namespace {

sigset_t makeSet(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals) sigaddset(&set, signal);
  return set;
}

}  // namespace

struct SignalWaiter::State {
  sigset_t set;
  int wakeSignal;  // sent to the thread to end its wait
  std::function<void(int)> handler;
  std::atomic<bool> stopping{false};
};

void blockSignals(std::initializer_list<int> signals) {
  const sigset_t set = makeSet(signals);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ignoreSigpipe() {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

SignalWaiter::SignalWaiter(std::initializer_list<int> signals, std::function<void(int)> handler)
    : state_(std::make_shared<State>()) {
  assert(signals.size() > 0);
  state_->set = makeSet(signals);
  state_->wakeSignal = *signals.begin();
  state_->handler = std::move(handler);
  pthread_sigmask(SIG_BLOCK, &state_->set, nullptr);
  thread_ = startRuntimeThread("sorvenix.signals", [state = state_] {
    pthread_sigmask(SIG_BLOCK, &state->set, nullptr);  // sigwaitinfo needs them blocked here
    for (;;) {
      siginfo_t info;
      const int signal = sigwaitinfo(&state->set, &info);
      if (state->stopping.load()) return;
      if (signal < 0) continue;  // EINTR: another signal's handler ran on this thread
      state->handler(signal);
    }
  });
}

SignalWaiter::~SignalWaiter() {
  state_->stopping.store(true);
  // Directed at the thread, so it ends the wait there and nowhere else; if
  // the thread is in the handler, the signal dies with the thread.
  pthread_kill(thread_.native_handle(), state_->wakeSignal);
  thread_.join();
}

}  // namespace sorvenix::platform
