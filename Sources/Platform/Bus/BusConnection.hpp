// BusConnection: one connection to a D-Bus message bus (sd-bus), for the
// layers that speak to the desktop: notifications, application activation,
// power state.
//
// An endpoint names the user's session bus, the system bus, or a bus at an
// explicit address (a private bus in tests). The connection is opened
// eagerly, so a missing bus shows at once, and is flushed and closed with
// the object: messages sent before that have left.
//
// Threads: a connection is used by one thread at a time (sd-bus is not
// thread-safe); it may move between threads. Not usable after fork.
#pragma once

#include <systemd/sd-bus.h>

#include <stdexcept>
#include <string>

namespace sorvenix::platform {

enum class WellKnownBus { session, system };

struct BusEndpoint {
  WellKnownBus bus = WellKnownBus::session;
  // When not empty, the bus at this D-Bus address ("unix:path=...") stands
  // in for the well-known one.
  std::string address;

  // "the session bus", "the system bus", or "the bus at <address>", for messages.
  std::string describe() const;
};

// A bus that cannot be reached or a call that failed; what() says which and why.
class BusError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of a failed sd-bus call: the bus error's name and message when
// set, else the system's text for the negative errno result.
std::string busErrorText(const sd_bus_error& error, int result);

class BusConnection {
 public:
  // Connects to the endpoint.
  // Errors: throws BusError ("cannot connect to the session bus: ...").
  static BusConnection open(const BusEndpoint& endpoint);

  BusConnection(BusConnection&& other) noexcept;
  BusConnection& operator=(BusConnection&& other) noexcept;
  BusConnection(const BusConnection&) = delete;
  BusConnection& operator=(const BusConnection&) = delete;
  // Flushes what was sent, then closes.
  ~BusConnection();

  // The sd-bus object, owned by this connection.
  sd_bus* get() const { return bus_; }

 private:
  explicit BusConnection(sd_bus* bus) : bus_(bus) {}
  sd_bus* bus_ = nullptr;
};

}  // namespace sorvenix::platform
