/*
 * Runs one bus connection on its own thread and lets other threads hand it work. The constructor
 * registers the Activate method and the signal match before that thread starts; from then on run()
 * alternates between queued tasks, bus messages and a poll() over the bus and an eventfd. Callers
 * queue work with post(), and claimName() waits on a future that its task fulfils. Once the loop
 * has ended, leftover and later tasks are run with a null bus, so that a waiting caller still gets
 * an answer.
 */
#include "Platform/Bus/ApplicationService.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Bus/AppActivation.hpp"
#include "Platform/Bus/BusLoop.hpp"
#include "Platform/Bus/Notifications.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {
namespace application_detail {

// Work for the bus thread; the bus is null when the thread has ended.
using Task = std::function<void(sd_bus* bus)>;

// The sd-bus callbacks receive this object as a raw pointer, so it must stay at one address for as
// long as the connection dispatches messages.
struct Core {
  std::string applicationId;
  ApplicationService::Handlers handlers;
  BusConnection bus;
  files::FileDescriptor wake;  // eventfd: tasks queued, or stopping
  std::atomic<bool> stopping{false};
  std::thread thread;

  std::mutex mutex;
  std::vector<Task> tasks;  // guarded by mutex
  bool ended = false;       // guarded by mutex: the thread no longer takes tasks

  Core(std::string id, ApplicationService::Handlers h, BusConnection connection)
      : applicationId(std::move(id)), handlers(std::move(h)), bus(std::move(connection)) {}

  // Adds one to the eventfd's counter, which keeps the descriptor readable until run() reads it. A
  // poke sent before poll() begins is therefore not lost.
  void poke() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
  }

  void post(Task task) {
    {
      // run() sets ended and takes the last tasks under this same mutex, so a task either lands in
      // that last batch or is run below with a null bus; none is left unanswered.
      std::lock_guard guard(mutex);
      if (!ended) {
        tasks.push_back(std::move(task));
        poke();
        return;
      }
    }
    task(nullptr);
  }

  // Swaps the list out so that the tasks run without the mutex held and post() is not blocked
  // meanwhile.
  std::vector<Task> takeTasks() {
    std::lock_guard guard(mutex);
    return std::exchange(tasks, {});
  }
};

int onActivate(sd_bus_message* message, void* data, sd_bus_error*) {
  const Core& core = *static_cast<Core*>(data);
  // The handler runs before the reply is sent, so the caller of Activate waits for as long as it
  // takes.
  if (core.handlers.activated) core.handlers.activated();
  return sd_bus_reply_method_return(message, "");
}

int onPosted(sd_bus_message* message, void* data, sd_bus_error*) {
  const Core& core = *static_cast<Core*>(data);
  const char* name = nullptr;
  // The name points into the message and lives no longer than it does; the handler is given a
  // std::string copy.
  if (sd_bus_message_read(message, "s", &name) >= 0 && name != nullptr && core.handlers.notified) {
    core.handlers.notified(name);
  }
  return 0;
}

const sd_bus_vtable applicationVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Activate", "a{sv}", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void run(Core& core) {
  sd_bus* bus = core.bus.get();
  while (!core.stopping) {
    for (Task& task : core.takeTasks()) task(bus);
    // Must come before poll(): sd-bus may already have read messages into its own queue, and the
    // descriptor would not become readable for those.
    if (!processBus(bus)) break;
    const int events = sd_bus_get_events(bus);
    pollfd polled[2] = {{core.wake.get(), POLLIN, 0},
                        {sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), 0}};
    if (::poll(polled, 2, busTimeoutMilliseconds(bus)) < 0 && errno != EINTR) break;
    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      // Resets the counter, or poll() would return at once on every pass. Tasks are taken after
      // this read, at the top of the loop, so one queued just before it is still found.
      [[maybe_unused]] const ssize_t read = ::read(core.wake.get(), &count, sizeof count);
    }
  }
  std::vector<Task> left;
  {
    std::lock_guard guard(core.mutex);
    core.ended = true;
    left = std::exchange(core.tasks, {});
  }
  for (Task& task : left) task(nullptr);
}

}  // namespace application_detail

using application_detail::Core;

ApplicationService::ApplicationService(const std::string& applicationId, Handlers handlers, const BusEndpoint& bus) {
  const std::optional<std::string> path = activationObjectPath(applicationId);
  if (!path) throw BusError("\"" + applicationId + "\" is not an application id");
  core_ = std::make_shared<Core>(applicationId, std::move(handlers), BusConnection::open(bus));
  core_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!core_->wake) throw BusError(std::string("cannot serve the bus: ") + std::strerror(errno));

  sd_bus* connection = core_->bus.get();
  // Slots left floating belong to the connection and go with it.
  int r = sd_bus_add_object_vtable(connection, nullptr, path->c_str(), "org.freedesktop.Application",
                                   application_detail::applicationVtable, core_.get());
  const std::string postedRule = std::string("type='signal',path='") + kNotificationPath + "',interface='" +
                                 kNotificationInterface + "',member='" + kNotificationMember + "'";
  if (r >= 0) r = sd_bus_add_match(connection, nullptr, postedRule.c_str(), application_detail::onPosted, core_.get());
  if (r < 0) throw BusError("cannot serve " + applicationId + " on " + bus.describe() + ": " + std::strerror(-r));

  // Started last: until here the constructing thread is the connection's sole user, and a throw
  // above leaves no running thread behind.
  core_->thread = startRuntimeThread("sorvenix.bus", [core = core_] { application_detail::run(*core); });
}

ApplicationService::~ApplicationService() {
  // The flag is set before the poke; the other way round, the loop could wake, still see false and
  // go back to sleep.
  core_->stopping = true;
  core_->poke();
  if (core_->thread.joinable()) core_->thread.join();
}

std::optional<std::string> ApplicationService::claimName() {
  // The promise is shared because a std::function target must be copyable and std::promise can
  // only be moved.
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  std::future<std::optional<std::string>> outcome = answer->get_future();
  core_->post([answer, id = core_->applicationId](sd_bus* bus) {
    if (bus == nullptr) {
      answer->set_value("the bus connection has ended");
      return;
    }
    const int r = sd_bus_request_name(bus, id.c_str(), 0);
    // -EALREADY means this connection owns the name already, so claiming it twice succeeds.
    if (r >= 0 || r == -EALREADY) {
      answer->set_value(std::nullopt);
    } else if (r == -EEXIST) {
      answer->set_value("the bus name " + id + " is owned by another program");
    } else {
      answer->set_value("cannot own the bus name " + id + ": " + std::strerror(-r));
    }
  });
  // Blocks until the bus thread has run the task, so a call from a handler, which runs on that
  // very thread, would never return.
  return outcome.get();
}

}  // namespace sorvenix::platform
