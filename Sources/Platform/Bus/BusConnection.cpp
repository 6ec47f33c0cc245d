/*
 * Opens sd-bus connections and ties each to a move-only object that closes it. An explicit address
 * takes precedence over the well-known bus, and a negative result from any way of opening becomes
 * a BusError.
 */
#include "Platform/Bus/BusConnection.hpp"

#include <systemd/sd-bus.h>

#include <cstring>
#include <utility>

namespace sorvenix::platform {
namespace {

// Connects to an explicit address as a client of a message bus.
int openAddress(sd_bus** bus, const std::string& address) {
  sd_bus* made = nullptr;
  int r = sd_bus_new(&made);
  if (r < 0) return r;
  // The address and the bus-client flag must be set before the start. The first failing step ends
  // the chain, and the unfinished object is released with *bus left untouched.
  if ((r = sd_bus_set_address(made, address.c_str())) < 0 || (r = sd_bus_set_bus_client(made, 1)) < 0 ||
      (r = sd_bus_start(made)) < 0) {
    sd_bus_unref(made);
    return r;
  }
  *bus = made;
  return 0;
}

}  // namespace

std::string BusEndpoint::describe() const {
  if (!address.empty()) return "the bus at " + address;
  return bus == WellKnownBus::session ? "the session bus" : "the system bus";
}

std::string busErrorText(const sd_bus_error& error, int result) {
  // A call can fail without filling in the error; then the negative errno result is all there is
  // to report.
  if (sd_bus_error_is_set(&error)) {
    std::string text = error.name;
    if (error.message != nullptr) text += std::string(": ") + error.message;
    return text;
  }
  return std::strerror(-result);
}

BusConnection BusConnection::open(const BusEndpoint& endpoint) {
  sd_bus* bus = nullptr;
  int r;
  if (!endpoint.address.empty()) {
    r = openAddress(&bus, endpoint.address);
  } else if (endpoint.bus == WellKnownBus::session) {
    r = sd_bus_open_user(&bus);
  } else {
    r = sd_bus_open_system(&bus);
  }
  if (r < 0) throw BusError("cannot connect to " + endpoint.describe() + ": " + std::strerror(-r));
  return BusConnection(bus);
}

// The source is left null, so its destructor closes nothing.
BusConnection::BusConnection(BusConnection&& other) noexcept : bus_(std::exchange(other.bus_, nullptr)) {}

BusConnection& BusConnection::operator=(BusConnection&& other) noexcept {
  if (this != &other) {
    // The connection held so far is closed before the new one is taken over; the self-check keeps
    // a self-move from closing the one to be kept.
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
    bus_ = std::exchange(other.bus_, nullptr);
  }
  return *this;
}

BusConnection::~BusConnection() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

}  // namespace sorvenix::platform
