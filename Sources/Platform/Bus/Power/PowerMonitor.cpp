/*
 * Follows switches between mains and battery on a thread of its own and hands them to the owner's
 * queue. The constructor fills the shared Core, takes a first reading and starts run(), which
 * waits in one poll() on the stop eventfd and, if UPower answered, on the bus socket. UPower's
 * signal is only a wake-up: the value reported is read from the supply folders. Without a bus the
 * same loop reads them at each poll interval. The destructor writes the eventfd and joins the
 * thread.
 */
#include "Platform/Bus/Power/PowerMonitor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "Platform/Bus/BusLoop.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {
namespace power_detail {

using Clock = std::chrono::steady_clock;

constexpr const char* kUPowerName = "org.freedesktop.UPower";
constexpr const char* kUPowerPath = "/org/freedesktop/UPower";
constexpr const char* kUPowerChanges =
    "type='signal',path='/org/freedesktop/UPower',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',arg0='org.freedesktop.UPower'";
// UPower may have to be started by the bus first.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

// The constructor sets the fields before the thread starts, so they need no lock.
struct Core {
  std::function<void(bool)> onChange;
  DispatchQueue* queue = nullptr;
  PowerSources sources;
  Clock::duration pollInterval;
  files::FileDescriptor stop;  // eventfd, written by the destructor
  std::thread thread;
  bool last = false;  // the reading reported last; the thread's alone once it runs

  void report(bool onBattery) {
    last = onBattery;
    // The task carries its own copy of onChange and no reference to Core, so it can still run
    // after the monitor is gone.
    queue->async([onChange = onChange, onBattery] { onChange(onBattery); });
  }
};

int onUPowerChanged(sd_bus_message*, void* notified, sd_bus_error*) {
  *static_cast<bool*>(notified) = true;
  return 0;
}

// The system bus subscribed to UPower's property changes, when UPower
// answers there (started by the bus when needed); else nullopt. The
// subscription comes first, so no change between the two is missed.
std::optional<BusConnection> subscribeToUPower(const BusEndpoint& endpoint, bool* notified) {
  try {
    BusConnection bus = BusConnection::open(endpoint);
    // With no slot asked for, the subscription lives as long as the connection, so notified must
    // outlive the connection too.
    if (sd_bus_add_match(bus.get(), nullptr, kUPowerChanges, onUPowerChanged, notified) < 0) return std::nullopt;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_call(bus.get(), &call, kUPowerName, kUPowerPath,
                                           "org.freedesktop.DBus.Properties", "Get");
    if (r >= 0) r = sd_bus_message_append(call, "ss", kUPowerName, "OnBattery");
    // The reply's value is not read; the call only shows that UPower is there to send signals.
    if (r >= 0) r = sd_bus_call(bus.get(), call, kCallTimeoutMicroseconds, nullptr, &reply);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    if (r < 0) return std::nullopt;
    return bus;
  } catch (const BusError&) {
    return std::nullopt;
  }
}

// Rounded up, because 0.4 ms left would otherwise become 0 and make the loop spin until the time
// came. The cap only causes an early wake-up: with 90 s left, run() waits 60 s, finds nothing due
// and waits the other 30 s.
int millisecondsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void run(Core& core) {
  bool notified = false;  // set by the subscription's callback, on this thread
  std::optional<BusConnection> bus =
      core.sources.systemBus ? subscribeToUPower(*core.sources.systemBus, &notified) : std::nullopt;
  Clock::time_point nextPoll = Clock::now() + core.pollInterval;
  for (;;) {
    // poll() skips an entry whose descriptor is -1. Both are rebuilt each round, since the events
    // sd-bus waits for change with its state.
    pollfd polled[2] = {{core.stop.get(), POLLIN, 0}, {-1, 0, 0}};
    int timeout = millisecondsUntil(nextPoll);
    if (bus) {
      const int events = sd_bus_get_events(bus->get());
      polled[1] = {sd_bus_get_fd(bus->get()), static_cast<short>(events < 0 ? 0 : events), 0};
      timeout = busTimeoutMilliseconds(bus->get());
    }
    // After an interrupted wait revents are still 0, so the round goes on as if nothing had
    // arrived.
    if (poll(polled, bus ? 2 : 1, timeout) < 0 && errno != EINTR) return;
    if (polled[0].revents != 0) return;
    if (bus) {
      if (!processBus(bus->get())) {
        bus.reset();  // from now on, polling
        // The time set at the start may have passed long ago, so the interval begins anew here.
        nextPoll = Clock::now() + core.pollInterval;
        continue;
      }
      if (std::exchange(notified, false)) core.report(readOnBattery(core.sources.supplyRoot));
    } else if (Clock::now() >= nextPoll) {
      nextPoll = Clock::now() + core.pollInterval;
      const bool onBattery = readOnBattery(core.sources.supplyRoot);
      if (onBattery != core.last) core.report(onBattery);
    }
  }
}

}  // namespace power_detail

bool PowerMonitor::onBattery(const PowerSources& sources) { return readOnBattery(sources.supplyRoot); }

bool PowerMonitor::saveEnergy(const PowerSources& sources) { return readSaveEnergy(sources); }

PowerMonitor::PowerMonitor(std::function<void(bool onBattery)> onChange, DispatchQueue& queue, PowerSources sources,
                           std::chrono::steady_clock::duration pollInterval)
    : core_(std::make_shared<power_detail::Core>()) {
  core_->onChange = std::move(onChange);
  core_->queue = &queue;
  core_->sources = std::move(sources);
  core_->pollInterval = pollInterval;
  core_->last = readOnBattery(core_->sources.supplyRoot);
  core_->stop.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Without the eventfd the destructor could not wake the thread, so none is started.
  if (!core_->stop) return;  // inert
  try {
    core_->thread = startRuntimeThread("sorvenix.power", [core = core_] { power_detail::run(*core); });
  } catch (const std::system_error&) {
    // inert
  }
}

PowerMonitor::~PowerMonitor() {
  if (!core_->thread.joinable()) return;
  const std::uint64_t one = 1;
  // Nobody reads the counter back, so the eventfd stays readable and the stop is noticed even if
  // the thread is not yet in poll().
  [[maybe_unused]] const ssize_t written = write(core_->stop.get(), &one, sizeof one);
  core_->thread.join();
}

}  // namespace sorvenix::platform
