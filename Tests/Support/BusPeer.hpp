// The test's own client of a private bus (PrivateBus.hpp): it owns names,
// serves objects and emits or receives signals, playing the other side of a
// layer under test. A thread of its own processes incoming messages.
//
// Threads: with() may be called from any thread but not from a handler that
// the peer's thread runs (handlers already hold the peer's lock).
#pragma once

#include <poll.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace sorvenix::testing {

class BusPeer {
 public:
  explicit BusPeer(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_unref(bus_);
      return;
    }
    thread_ = std::thread([this] { run(); });
  }
  ~BusPeer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }
  BusPeer(const BusPeer&) = delete;
  BusPeer& operator=(const BusPeer&) = delete;

  bool connected() const { return bus_ != nullptr; }

  // Runs body(bus) under the peer's lock and returns what it returns.
  template <typename Body>
  auto with(Body&& body) {
    std::lock_guard lock(mutex_);
    return body(bus_);
  }

  // Takes a well-known name; true when it is ours.
  bool own(const char* name) {
    return with([&](sd_bus* bus) { return sd_bus_request_name(bus, name, 0) >= 0; });
  }

 private:
  void run() {
    while (!stopping_) {
      pollfd polled{};
      {
        std::lock_guard lock(mutex_);
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        polled.fd = sd_bus_get_fd(bus_);
        polled.events = static_cast<short>(sd_bus_get_events(bus_));
      }
      // A short wait keeps the loop responsive to with() calls and to stopping.
      poll(&polled, 1, 20);
    }
  }

  sd_bus* bus_ = nullptr;
  std::mutex mutex_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sorvenix::testing
