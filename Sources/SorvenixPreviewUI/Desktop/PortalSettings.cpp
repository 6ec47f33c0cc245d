/*
 * Reads the desktop's appearance settings from the portal over the session bus and can keep
 * following their changes. A single read opens a connection, asks for the whole namespace at once
 * and closes it again. The watcher reads the same way, then hands its connection to a thread that
 * applies each change signal to a kept copy and passes that copy to the callback. Both ways meet
 * in apply(), which decodes one setting. Failures leave fields at their defaults instead of being
 * reported.
 */
#include "SorvenixPreviewUI/Desktop/PortalSettings.hpp"

#include "Platform/Bus/BusLoop.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

namespace sorvenix::preview {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
// Long enough for a portal that the bus starts on demand, short enough for
// a preview that must come up at once.
constexpr std::uint64_t kTimeoutMicroseconds = 500'000;

struct Message {
  sd_bus_message* m = nullptr;
  ~Message() { sd_bus_message_unref(m); }
};

std::optional<std::uint32_t> readNumber(sd_bus_message* m) {
  std::uint32_t value = 0;
  if (sd_bus_message_read(m, "u", &value) < 0) return std::nullopt;
  return value;
}

std::optional<std::array<double, 3>> readColour(sd_bus_message* m) {
  std::array<double, 3> c{};
  if (sd_bus_message_read(m, "(ddd)", &c[0], &c[1], &c[2]) < 0) return std::nullopt;
  for (double v : c) {
    // Written as a negated range test so that NaN is refused along with values outside 0 to 1.
    if (!(v >= 0 && v <= 1)) return std::nullopt;
  }
  return c;
}

// Applies the variant at the message's position, the value of `key`; a
// value of another type than the key's is passed over.
void apply(PortalAppearance& appearance, std::string_view key, sd_bus_message* m) {
  // The container can only be entered with its content type, so that is peeked at first.
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, nullptr, &contents) < 0 || !contents) return;
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) < 0) return;
  const std::string_view type = contents;
  if (type == "u") {
    const std::optional<std::uint32_t> value = readNumber(m);
    if (value && key == "color-scheme") {
      // 1 means dark and 2 light; any other number clears the preference, also one set by an
      // earlier signal.
      appearance.dark = *value == 1 ? std::optional(true) : *value == 2 ? std::optional(false) : std::nullopt;
    } else if (value && key == "contrast") {
      appearance.increasedContrast = *value == 1;
    } else if (value && key == "reduced-motion") {
      appearance.reduceMotion = *value == 1;
    }
  } else if (type == "(ddd)" && key == "accent-color") {
    // A colour out of range assigns nullopt, so an accent that becomes unset also clears the
    // former one.
    appearance.accent = readColour(m);
  } else {
    // The value must be consumed even when unused, because a container can only be left once it
    // has been read to its end.
    sd_bus_message_skip(m, contents);
  }
  sd_bus_message_exit_container(m);
}

// Reads ReadAll's answer, a{sa{sv}}, into `appearance`.
void readAll(sd_bus_message* m, PortalAppearance& appearance) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sa{sv}}") < 0) return;
  // Entering answers 0 at the end of the array and a negative number on error; both end the loop,
  // and what was applied so far stays.
  while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sa{sv}") > 0) {
    const char* space = nullptr;
    if (sd_bus_message_read(m, "s", &space) < 0) return;
    if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return;
    while (sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
      const char* key = nullptr;
      if (sd_bus_message_read(m, "s", &key) < 0) return;
      if (std::strcmp(space, kNamespace) == 0) {
        apply(appearance, key, m);
      } else {
        // Steps over the whole variant of a foreign namespace, so that the next entry is read from
        // the right position.
        sd_bus_message_skip(m, "v");
      }
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
  }
}

PortalAppearance readOn(sd_bus* bus) {
  PortalAppearance appearance;
  sd_bus_set_method_call_timeout(bus, kTimeoutMicroseconds);
  Message request, reply;
  // ReadAll takes a list of namespaces, and sd-bus expects it as a null-terminated array.
  char* namespaces[] = {const_cast<char*>(kNamespace), nullptr};
  if (sd_bus_message_new_method_call(bus, &request.m, kService, kPath, kInterface, "ReadAll") < 0 ||
      sd_bus_message_append_strv(request.m, namespaces) < 0 || sd_bus_call(bus, request.m, 0, nullptr, &reply.m) < 0) {
    return appearance;
  }
  readAll(reply.m, appearance);
  return appearance;
}

}  // namespace

PortalAppearance readPortalAppearance() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return {};
  const PortalAppearance appearance = readOn(bus);
  sd_bus_flush_close_unref(bus);
  return appearance;
}

// Shared by the watcher and its thread; the last owner to let go closes the connection and the
// eventfd.
struct PortalWatcher::Core {
  sd_bus* bus = nullptr;
  int stop = -1;
  std::function<void(const PortalAppearance&)> onChange;
  PortalAppearance current;  // touched by the watcher's thread only, once it runs

  ~Core() {
    sd_bus_flush_close_unref(bus);
    if (stop >= 0) close(stop);
  }

  // Runs on the watcher's thread, and so does the callback. The signal carries namespace, key and
  // variant; reading the two strings leaves the message at the variant, where apply() expects it.
  static int changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* core = static_cast<Core*>(userdata);
    const char* space = nullptr;
    const char* key = nullptr;
    if (sd_bus_message_read(m, "ss", &space, &key) < 0 || std::strcmp(space, kNamespace) != 0) return 0;
    apply(core->current, key, m);
    core->onChange(core->current);
    return 0;
  }

  void run() {
    while (platform::processBus(bus)) {
      const int events = sd_bus_get_events(bus);
      // Waits on the bus and on the stop eventfd together, so a stop request wakes the thread even
      // when the bus is silent.
      pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(events < 0 ? 0 : events), 0}, {stop, POLLIN, 0}};
      // An interrupted wait just goes round again: `revents` was set to 0, so it is not taken for
      // a stop.
      if (poll(fds, 2, platform::busTimeoutMilliseconds(bus)) < 0 && errno != EINTR) return;
      if (fds[1].revents & POLLIN) return;
    }
  }
};

PortalWatcher::PortalWatcher(std::function<void(const PortalAppearance&)> onChange) : core_(std::make_shared<Core>()) {
  core_->onChange = std::move(onChange);
  // Each early return leaves `thread_` unstarted and `listening_` not set; the destructor then has
  // nothing to stop.
  if (sd_bus_open_user(&core_->bus) < 0) return;
  core_->stop = eventfd(0, EFD_CLOEXEC);
  if (core_->stop < 0) return;
  // The match is in place when this returns: no change made after the
  // watcher exists is missed.
  if (sd_bus_match_signal(core_->bus, nullptr, nullptr, kPath, kInterface, "SettingChanged", &Core::changed,
                          core_.get()) < 0) {
    return;
  }
  // Read after the match is added, so a change during the read waits on the connection and is
  // applied later. This first state is only stored, not passed to the callback.
  core_->current = readOn(core_->bus);
  thread_ = platform::startRuntimeThread("preview.portal", [core = core_] { core->run(); });
  listening_ = true;
}

PortalWatcher::~PortalWatcher() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  // Makes the eventfd readable, which ends the poll in run(). The join then waits for a callback
  // in progress, so the watcher must not be destroyed from inside its own callback.
  [[maybe_unused]] const ssize_t written = write(core_->stop, &one, sizeof one);
  thread_.join();
}

}  // namespace sorvenix::preview
