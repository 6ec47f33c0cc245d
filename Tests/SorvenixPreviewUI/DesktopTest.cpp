// The renderer's ties to the desktop: links open through xdg-open with the
// URL as one argument, never through a shell, and the appearance (dark,
// contrast, reduced motion, accent colour) comes from a desktop portal on
// the session bus, which the window follows. The portal here is our own
// stand-in on a private bus.
#include "SorvenixPreviewUI/Desktop/PortalSettings.hpp"
#include "SorvenixPreviewUI/Output/OpenLink.hpp"

#include "Support/ChildProcess.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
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
  const std::string opener =
      folder.write("bin/xdg-open",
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

// A private session bus with a stand-in portal: it answers ReadAll from its
// settings of the appearance namespace (and of one other namespace, which
// readers must pass over) and announces changes with SettingChanged.
class PortalBus {
 public:
  // A setting's value: a number ("u"), a colour ("(ddd)") or a text ("s",
  // a type no key of the namespace has).
  struct Value {
    char type = 'u';
    std::uint32_t number = 0;
    std::array<double, 3> colour{};
    std::string text;
  };
  using Settings = std::vector<std::pair<std::string, Value>>;

  PortalBus() : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address=1"}) {
    if (daemon_.waitForOutput("\n", 0, std::chrono::seconds(20)))
      address_ = daemon_.output.substr(0, daemon_.output.find('\n'));
  }
  ~PortalBus() {
    stop();
    daemon_.signal(SIGTERM);
    daemon_.wait(std::chrono::seconds(10));
  }
  const std::string& address() const { return address_; }

  bool serve(Settings settings) {
    settings_ = std::move(settings);
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0) return false;
    sd_bus_set_address(bus, address_.c_str());
    sd_bus_set_bus_client(bus, 1);
    if (sd_bus_start(bus) < 0 || sd_bus_request_name(bus, "org.freedesktop.portal.Desktop", 0) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                 kVtable, this) < 0) {
      sd_bus_flush_close_unref(bus);
      return false;
    }
    bus_ = bus;
    thread_ = std::thread([this] {
      while (!stopping_) {
        {
          std::lock_guard guard(lock_);
          if (sd_bus_process(bus_, nullptr) > 0) continue;
        }
        sd_bus_wait(bus_, 20'000);
      }
    });
    return true;
  }

  // Announces a new value of an appearance setting.
  bool change(const std::string& key, const Value& value) {
    std::lock_guard guard(lock_);
    sd_bus_message* signal = nullptr;
    if (sd_bus_message_new_signal(bus_, &signal, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged") < 0) {
      return false;
    }
    sd_bus_message_append(signal, "ss", "org.freedesktop.appearance", key.c_str());
    append(signal, value);
    const int r = sd_bus_send(bus_, signal, nullptr);
    sd_bus_message_unref(signal);
    return r >= 0;
  }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

 private:
  static void append(sd_bus_message* m, const Value& v) {
    if (v.type == 'u') sd_bus_message_append(m, "v", "u", v.number);
    if (v.type == 'c') sd_bus_message_append(m, "v", "(ddd)", v.colour[0], v.colour[1], v.colour[2]);
    if (v.type == 's') sd_bus_message_append(m, "v", "s", v.text.c_str());
  }

  static int readAll(sd_bus_message* m, void* self, sd_bus_error*) {
    const auto* portal = static_cast<PortalBus*>(self);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "{sa{sv}}");
    sd_bus_message_open_container(reply, 'e', "sa{sv}");
    sd_bus_message_append(reply, "s", "org.example.other");
    sd_bus_message_append(reply, "a{sv}", 1, "color-scheme", "u", 1u);
    sd_bus_message_close_container(reply);
    sd_bus_message_open_container(reply, 'e', "sa{sv}");
    sd_bus_message_append(reply, "s", "org.freedesktop.appearance");
    sd_bus_message_open_container(reply, 'a', "{sv}");
    for (const auto& [key, value] : portal->settings_) {
      sd_bus_message_open_container(reply, 'e', "sv");
      sd_bus_message_append(reply, "s", key.c_str());
      append(reply, value);
      sd_bus_message_close_container(reply);
    }
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    sd_bus_message_close_container(reply);
    const int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
  }
  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("ReadAll", "as", "a{sa{sv}}", readAll, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("SettingChanged", "ssv", 0),
      SD_BUS_VTABLE_END,
  };

  ChildProcess daemon_;
  std::string address_;
  sd_bus* bus_ = nullptr;
  std::mutex lock_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  Settings settings_;
};

PortalBus::Value number(std::uint32_t n) { return {'u', n, {}, {}}; }
PortalBus::Value colour(double r, double g, double b) { return {'c', 0, {r, g, b}, {}}; }

TEST(PortalSettings, ReadsTheDesktopsAppearance) {
  using Colour3 = std::array<double, 3>;
  struct Case {
    const char* name;
    PortalBus::Settings settings;
    PortalAppearance read;
  } cases[] = {
      {"everything set",
       {{"color-scheme", number(1)},
        {"contrast", number(1)},
        {"reduced-motion", number(1)},
        {"accent-color", colour(0.2, 0.4, 0.6)}},
       {true, true, true, Colour3{0.2, 0.4, 0.6}}},
      {"light and nothing asked for",
       {{"color-scheme", number(2)}, {"contrast", number(0)}, {"reduced-motion", number(0)}},
       {false, false, false, std::nullopt}},
      {"no preference", {{"color-scheme", number(0)}}, {}},
      {"accent unset or out of range", {{"accent-color", colour(-1, -1, -1)}}, {}},
      {"accent out of range", {{"accent-color", colour(0.5, 1.5, 0.5)}}, {}},
      {"values of the wrong type", {{"color-scheme", {'s', 0, {}, "dark"}}, {"accent-color", number(3)}}, {}},
      {"nothing in the namespace", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortalBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no private bus";
    ASSERT_TRUE(bus.serve(c.settings));
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_EQ(readPortalAppearance(), c.read);
  }
  // A bus without a portal, and no bus at all.
  PortalBus empty;
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", empty.address());
  EXPECT_EQ(readPortalAppearance(), PortalAppearance{});
  env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  EXPECT_EQ(readPortalAppearance(), PortalAppearance{});
  PortalWatcher inert([](const PortalAppearance&) {});
  EXPECT_FALSE(inert.listening());
}

TEST(PortalSettings, WatcherFollowsEachChange) {
  PortalBus bus;
  ASSERT_FALSE(bus.address().empty()) << "no private bus";
  ASSERT_TRUE(bus.serve({{"color-scheme", number(2)}, {"accent-color", colour(0, 0, 1)}}));
  ScopedEnv env;
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<PortalAppearance> seen;
  PortalWatcher watcher([&](const PortalAppearance& now) {
    std::lock_guard guard(lock);
    seen.push_back(now);
    arrived.notify_all();
  });
  ASSERT_TRUE(watcher.listening());
  const auto waitFor = [&](std::size_t count) {
    std::unique_lock guard(lock);
    return arrived.wait_for(guard, std::chrono::seconds(20), [&] { return seen.size() >= count; });
  };
  ASSERT_TRUE(bus.change("color-scheme", number(1)));
  ASSERT_TRUE(waitFor(1));
  ASSERT_TRUE(bus.change("reduced-motion", number(1)));
  ASSERT_TRUE(waitFor(2));
  ASSERT_TRUE(bus.change("accent-color", colour(1, 0, 0)));
  ASSERT_TRUE(waitFor(3));
  std::lock_guard guard(lock);
  // Each report is the whole appearance: what was read at the start with
  // every change so far.
  EXPECT_EQ(seen[0], (PortalAppearance{true, std::nullopt, std::nullopt, std::array<double, 3>{0, 0, 1}}));
  EXPECT_EQ(seen[1], (PortalAppearance{true, std::nullopt, true, std::array<double, 3>{0, 0, 1}}));
  EXPECT_EQ(seen[2], (PortalAppearance{true, std::nullopt, true, std::array<double, 3>{1, 0, 0}}));
}

}  // namespace
}  // namespace sorvenix::preview
