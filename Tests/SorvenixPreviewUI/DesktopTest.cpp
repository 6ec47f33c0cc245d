// The renderer's two ties to the desktop: links open through xdg-open with
// the URL as one argument, never through a shell, and the accent colour
// comes from a desktop portal on the session bus. The portal here is our
// own stand-in on a private bus.
#include "SorvenixPreviewUI/Desktop/AccentPortal.hpp"
#include "SorvenixPreviewUI/Output/OpenLink.hpp"

#include "Support/ChildProcess.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace sorvenix::preview {
namespace {

using sorvenix::testing::ChildProcess;
using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;

std::string readWhenThere(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    // The opener writes its file and then renames it into place.
    if (in) return s.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "(never written)";
}

TEST(OpenLink, PassesTheURLAsOneArgument) {
  TemporaryFolder folder;
  const std::string opener = folder.write("bin/xdg-open",
                                          "#!/bin/sh\n"
                                          "out=\"${0%/*}/../opened\"\n"
                                          "printf '%s\\n' \"$#\" \"$1\" > \"$out.tmp\" && /bin/mv \"$out.tmp\" \"$out\"\n");
  ::chmod(opener.c_str(), 0755);
  ScopedEnv env;
  env.set("PATH", folder / "bin");
  const std::string url = "https://example.com/a?b=$(touch " + (folder / "pwned") + ")&c=`id`;echo x|y";
  std::string error;
  ASSERT_TRUE(openLink(url, error)) << error;
  EXPECT_EQ(readWhenThere(folder / "opened"), "1\n" + url + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));

  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "HTTP://EXAMPLE.COM", "mailto:a@b.c"}) {
    EXPECT_FALSE(openLink(refused, error)) << refused;
    EXPECT_NE(error.find("only web links"), std::string::npos) << error;
  }
  env.set("PATH", folder / "nowhere");
  EXPECT_FALSE(openLink("https://example.com", error));
  EXPECT_NE(error.find("xdg-open cannot be started"), std::string::npos) << error;
}

// A private session bus with a stand-in portal that answers the accent
// colour from its settings, with or without the newer ReadOne method.
class PortalBus {
 public:
  PortalBus() : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}) {
    if (daemon_.waitForOutput("\n", 0, std::chrono::seconds(20))) address_ = daemon_.output.substr(0, daemon_.output.find('\n'));
  }
  ~PortalBus() {
    stop();
    daemon_.signal(SIGTERM);
    daemon_.wait(std::chrono::seconds(10));
  }
  const std::string& address() const { return address_; }

  // Serves a portal whose accent-color is `colour`.
  bool serve(std::array<double, 3> colour, bool hasReadOne) {
    colour_ = colour;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    sd_bus_set_address(bus, address_.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0 || sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 hasReadOne ? kWithReadOne : kReadOnly, this) < 0) {
      sd_bus_flush_close_unref(bus);
      return false;
    }
    bus_ = bus;
    thread_ = std::thread([this] {
      while (!stopping_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 50'000);
      }
    });
    return true;
  }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

 private:
  static bool askedForAccent(sd_bus_message* m) {
    const char *space = nullptr, *key = nullptr;
    return sd_bus_message_read(m, "ss", &space, &key) >= 0 && std::string(space) == "org.freedesktop.appearance" &&
           std::string(key) == "accent-color";
  }
  static int readOne(sd_bus_message* m, void* self, sd_bus_error* error) {
    if (!askedForAccent(m)) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such key");
    const auto& c = static_cast<PortalBus*>(self)->colour_;
    return sd_bus_reply_method_return(m, "v", "(ddd)", c[0], c[1], c[2]);
  }
  static int read(sd_bus_message* m, void* self, sd_bus_error* error) {
    if (!askedForAccent(m)) return sd_bus_error_set(error, "org.freedesktop.portal.Error.NotFound", "no such key");
    const auto& c = static_cast<PortalBus*>(self)->colour_;
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'v', "v");
    sd_bus_message_append(reply, "v", "(ddd)", c[0], c[1], c[2]);
    sd_bus_message_close_container(reply);
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  static constexpr sd_bus_vtable kWithReadOne[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ReadOne", "ss", "v", readOne, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  static constexpr sd_bus_vtable kReadOnly[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Read", "ss", "v", read, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  ChildProcess daemon_;
  std::string address_;
  sd_bus* bus_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::array<double, 3> colour_{};
};

TEST(AccentPortal, ReadsTheDesktopsAccentColour) {
  struct Case {
    const char* name;
    std::array<double, 3> colour;
    bool hasReadOne;
    std::optional<std::array<double, 3>> read;
  } cases[] = {
      {"current portal", {0.2, 0.4, 0.6}, true, std::array<double, 3>{0.2, 0.4, 0.6}},
      {"older portal, Read only", {1, 0.5, 0}, false, std::array<double, 3>{1, 0.5, 0}},
      {"colour unset", {-1, -1, -1}, true, std::nullopt},
      {"out of range", {0.5, 1.5, 0.5}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortalBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no private bus";
    ASSERT_TRUE(bus.serve(c.colour, c.hasReadOne));
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_EQ(portalAccentColour(), c.read);
  }
  // A bus without a portal, and no bus at all.
  PortalBus empty;
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", empty.address());
  EXPECT_EQ(portalAccentColour(), std::nullopt);
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  EXPECT_EQ(portalAccentColour(), std::nullopt);
}

}  // namespace
}  // namespace sorvenix::preview
