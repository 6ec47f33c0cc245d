#include "Platform/Bus/Notifications.hpp"

#include <systemd/sd-bus.h>

#include <cstring>

namespace sorvenix::platform {
namespace {

// Sends the signal; an empty text on success, else why not.
std::string send(const std::string& name, const BusEndpoint& endpoint) {
  // sd-bus would cut the name at a NUL byte and post something else.
  if (name.find('\0') != std::string::npos) return "the name holds a NUL byte";
  try {
    BusConnection connection = BusConnection::open(endpoint);
    int r = sd_bus_emit_signal(connection.get(), kNotificationPath, kNotificationInterface, kNotificationMember, "s",
                               name.c_str());
    // The connection may still be authenticating: the signal has left only
    // once the flush is done.
    if (r >= 0) r = sd_bus_flush(connection.get());
    if (r < 0) return std::strerror(-r);
    return {};
  } catch (const BusError& error) {
    return error.what();
  }
}

}  // namespace

bool postNotification(const std::string& name, const std::function<void(const std::string&)>& log,
                      const BusEndpoint& bus) {
  const std::string failure = send(name, bus);
  if (failure.empty()) return true;
  if (log) log("notification " + name + " not posted: " + failure);
  return false;
}

}  // namespace sorvenix::platform
