#include "Platform/Dispatch/RuntimeThread.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace sorvenix::platform {
namespace {

constexpr std::size_t kMaxOsNameBytes = 15;

// The starts still to refuse, and of which threads.
struct Refusals {
  std::mutex mutex;
  int count = 0;            // guarded by mutex
  std::string labelPrefix;  // guarded by mutex
};

Refusals& refusals() {
  static Refusals* const shared = new Refusals();  // never destroyed: threads may start during exit
  return *shared;
}

// Takes one refusal when one is due for this label.
bool refusesThisStart(std::string_view label) {
  Refusals& due = refusals();
  std::lock_guard lock(due.mutex);
  if (due.count == 0 || !label.starts_with(due.labelPrefix)) return false;
  --due.count;
  return true;
}

sigset_t asynchronousSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGWINCH}) {
    sigaddset(&set, signal);
  }
  return set;
}

// Blocks the asynchronous signals in the calling thread for its lifetime, so
// that a thread started meanwhile inherits the blocked mask.
class ScopedSignalBlock {
 public:
  ScopedSignalBlock() {
    const sigset_t set = asynchronousSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~ScopedSignalBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  ScopedSignalBlock(const ScopedSignalBlock&) = delete;
  ScopedSignalBlock& operator=(const ScopedSignalBlock&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace

std::string osThreadName(std::string_view label) {
  if (label.size() <= kMaxOsNameBytes) return std::string(label);
  std::size_t end = kMaxOsNameBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(label[end]) & 0xC0) == 0x80) --end;
  return std::string(label.substr(0, end));
}

void refuseThreadStarts(int count, std::string_view labelPrefix) {
  Refusals& due = refusals();
  std::lock_guard lock(due.mutex);
  due.count = count;
  due.labelPrefix = labelPrefix;
}

std::thread startRuntimeThread(std::string_view label, std::function<void()> body) {
  if (refusesThisStart(label)) throw std::system_error(EAGAIN, std::generic_category(), "thread start refused");
  ScopedSignalBlock block;
  return std::thread([name = osThreadName(label), body = std::move(body)] {
    pthread_setname_np(pthread_self(), name.c_str());
    body();
  });
}

}  // namespace sorvenix::platform
