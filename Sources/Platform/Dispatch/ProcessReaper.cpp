/*
 * Turns child exits into queued handler calls. watch() enters a child's pidfd in the table and the
 * epoll set, the loop in run() sleeps until a descriptor is readable, and reap() collects the
 * status, drops the watch and queues the handler. One mutex guards the table and the start and
 * stop flags; it is held during the reaping but released before a handler is queued. The loop
 * looks at the stop flag only when the eventfd is reported, so the destructor sets the flag first
 * and writes second.
 */
#include "Platform/Dispatch/ProcessReaper.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {
namespace reaper_detail {

struct Watch {
  std::shared_ptr<ProcessHandle> process;
  DispatchQueue* queue;  // null for a stray, whose exit nobody is told
  ProcessReaper::ExitHandler onExit;
};

struct Core {
  files::FileDescriptor epoll;
  files::FileDescriptor wake;  // eventfd in the epoll set; written to stop the thread
  std::mutex mutex;
  // Guarded by mutex:
  std::unordered_map<int, Watch> watches;  // by pidfd
  bool started = false;
  bool stopping = false;
  std::thread thread;

  // ProcessHandle befriends Core alone, so the free function reap() gets at the private member
  // through here.
  static std::optional<int> reapIfExited(ProcessHandle& process, std::vector<std::shared_ptr<ProcessHandle>>& strays) {
    return process.reapIfExited(&strays);
  }

  // Adds a watch to the epoll set. Returns 0 or the errno.
  // Requires: mutex held.
  int add(Watch watch) {
    const int pidfd = watch.process->descriptor();
    // The table entry comes first and is taken back if epoll refuses the pidfd. The descriptor was
    // read beforehand because the move empties watch.process.
    watches.emplace(pidfd, std::move(watch));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pidfd;
    if (epoll_ctl(epoll.get(), EPOLL_CTL_ADD, pidfd, &event) == 0) return 0;
    const int error = errno;
    watches.erase(pidfd);
    return error;
  }
};

[[noreturn]] void fail(const char* what, int error) {
  std::fprintf(stderr, "process reaper: %s: %s\n", what, std::strerror(error));
  std::abort();
}

// Reaps the child behind pidfd if it has exited and queues its handler.
void reap(Core& core, int pidfd) {
  Watch watch;
  int status;
  {
    std::lock_guard lock(core.mutex);
    auto it = core.watches.find(pidfd);
    if (it == core.watches.end()) return;
    std::vector<std::shared_ptr<ProcessHandle>> strays;
    const std::optional<int> reaped = Core::reapIfExited(*it->second.process, strays);
    // Not reaped, so the watch stays; the epoll set is level-triggered and reports the pidfd again
    // while it is readable.
    if (!reaped) return;
    status = *reaped;
    // Must precede the release of the watch: the handle may close the pidfd, and its number could
    // then be given to another file.
    epoll_ctl(core.epoll.get(), EPOLL_CTL_DEL, pidfd, nullptr);
    watch = std::move(it->second);
    core.watches.erase(it);
    // One that cannot be watched stays a zombie; nothing better can be done here.
    for (auto& stray : strays) core.add(Watch{std::move(stray), nullptr, nullptr});
  }
  // Queued after unlocking, so async never runs under the reaper's mutex. A stray has no queue and
  // its status is dropped here.
  if (watch.queue) watch.queue->async([onExit = std::move(watch.onExit), status] { onExit(status); });
}

void run(Core& core) {
  epoll_event events[64];
  for (;;) {
    const int count = epoll_wait(core.epoll.get(), events, 64, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail("epoll_wait", errno);
    }
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == core.wake.get()) {
        std::lock_guard lock(core.mutex);
        if (core.stopping) return;
        continue;
      }
      reap(core, fd);
    }
  }
}

}  // namespace reaper_detail

ProcessReaper::ProcessReaper() : core_(std::make_shared<reaper_detail::Core>()) {
  core_->epoll.reset(epoll_create1(EPOLL_CLOEXEC));
  if (!core_->epoll) reaper_detail::fail("epoll_create1", errno);
  core_->wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!core_->wake) reaper_detail::fail("eventfd", errno);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = core_->wake.get();
  if (epoll_ctl(core_->epoll.get(), EPOLL_CTL_ADD, core_->wake.get(), &event) != 0) {
    reaper_detail::fail("epoll_ctl", errno);
  }
}

ProcessReaper::~ProcessReaper() {
  std::thread thread;
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    // Moved out so that the join happens without the mutex, which run() needs to read stopping;
    // joining under it would deadlock.
    thread = std::move(core_->thread);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(core_->wake.get(), &one, sizeof one);
  if (thread.joinable()) thread.join();
}

void ProcessReaper::watch(std::shared_ptr<ProcessHandle> process, DispatchQueue& queue, ExitHandler onExit) {
  std::lock_guard lock(core_->mutex);
  if (!core_->started) {
    // The thread's closure shares ownership of the core. If the start throws, started stays false
    // and the next watch tries again.
    core_->thread = startRuntimeThread("sorvenix.reaper", [core = core_] { reaper_detail::run(*core); });
    core_->started = true;
  }
  if (const int error = core_->add(reaper_detail::Watch{std::move(process), &queue, std::move(onExit)}); error != 0) {
    throw std::system_error(error, std::generic_category(), "epoll_ctl");
  }
}

ProcessReaper& processReaper() {
  static ProcessReaper* const reaper = new ProcessReaper();
  return *reaper;
}

}  // namespace sorvenix::platform
