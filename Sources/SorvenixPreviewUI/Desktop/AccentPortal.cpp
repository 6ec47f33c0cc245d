#include "SorvenixPreviewUI/Desktop/AccentPortal.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace sorvenix::preview {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "accent-color";
// Long enough for a portal that the bus starts on demand, short enough for
// a preview that must come up at once.
constexpr std::uint64_t kTimeoutMicroseconds = 500'000;

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

// Reads "(ddd)" from inside `depth` variants.
std::optional<std::array<double, 3>> readColour(sd_bus_message* m, int depth) {
  for (int i = 0; i < depth; ++i) {
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, nullptr, &contents) < 0 || !contents) return std::nullopt;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return std::nullopt;
  }
  std::array<double, 3> c{};
  if (sd_bus_message_read(m, "(ddd)", &c[0], &c[1], &c[2]) < 0) return std::nullopt;
  for (double v : c) {
    if (!(v >= 0 && v <= 1)) return std::nullopt;
  }
  return c;
}

}  // namespace

std::optional<std::array<double, 3>> portalAccentColour() {
  Bus bus;
  if (sd_bus_open_user(&bus.bus) < 0) return std::nullopt;
  sd_bus_set_method_call_timeout(bus.bus, kTimeoutMicroseconds);
  // ReadOne answers the value in one variant; portals older than it only
  // have Read, which wraps it in a second one.
  {
    Message reply;
    if (sd_bus_call_method(bus.bus, kService, kPath, kInterface, "ReadOne", nullptr, &reply.m, "ss", kNamespace,
                           kKey) >= 0) {
      return readColour(reply.m, 1);
    }
  }
  Message reply;
  if (sd_bus_call_method(bus.bus, kService, kPath, kInterface, "Read", nullptr, &reply.m, "ss", kNamespace, kKey) <
      0) {
    return std::nullopt;
  }
  return readColour(reply.m, 2);
}

}  // namespace sorvenix::preview
