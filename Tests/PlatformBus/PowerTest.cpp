/*
 * Tests PowerMonitor against a made-up sysfs tree and private buses, so that the machine's own
 * power state plays no part. The static readings, onBattery and saveEnergy, are checked over
 * tables of supplies and profiles. The running monitor is checked in both its modes: polling at an
 * interval, and listening to a fake UPower served by a BusPeer. In either mode the state comes
 * from the fake files, and Reports collects what the monitor delivers on its queue.
 */
#include "Platform/Bus/Power/PowerMonitor.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Support/BusPeer.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;
using sorvenix::testing::BusPeer;
using sorvenix::testing::PrivateBus;
using sorvenix::testing::TemporaryFolder;

// One power supply as the kernel shows it: attribute name to value.
struct Supply {
  std::string name;
  std::map<std::string, std::string> attributes;
};

// A fake sysfs: each supply is a device folder, and the class folder holds a
// link to it, as /sys/class/power_supply does. Values end in a line feed,
// as the kernel writes them.
class FakeSysfs {
 public:
  // The class folder is made first, so that a machine without supplies still has one, only empty.
  explicit FakeSysfs(const std::vector<Supply>& supplies) {
    root_.folder("class/power_supply");
    for (const Supply& supply : supplies) set(supply);
  }

  // Adds a supply or changes an existing one. Attributes not named in supply keep their former
  // files.
  void set(const Supply& supply) {
    const std::string device = "devices/platform/" + supply.name + "/power_supply/" + supply.name;
    root_.folder(device);
    // Replaced whole, so that a monitor polling meanwhile never reads half a change.
    for (const auto& [name, value] : supply.attributes) {
      // The new value goes into a dot file beside the target, so the rename stays within one file
      // system and replaces the old file in one step.
      std::filesystem::rename(root_.write(device + "/." + name, value + "\n"), root_ / (device + "/" + name));
    }
    const std::string link = root_ / ("class/power_supply/" + supply.name);
    // The link is relative, as in sysfs: from class/power_supply,
    // "../../devices/platform/AC/power_supply/AC" leads back to the root and down to the device. A
    // later set() of the same supply finds the link and leaves it, since creating it twice would
    // fail.
    if (!std::filesystem::is_symlink(link)) root_.link("class/power_supply/" + supply.name, "../../" + device);
  }

  // The paths point into the temporary folder, so the sources must not be used after this object
  // is gone.
  PowerSources sources() const {
    PowerSources sources;
    sources.supplyRoot = root_ / "class/power_supply";
    sources.platformProfile = root_ / "firmware/acpi/platform_profile";
    // No bus by default, so a test that wants one has to name it, and none touches the real system
    // bus.
    sources.systemBus = std::nullopt;
    return sources;
  }

  void setProfile(const std::string& profile) const { root_.write("firmware/acpi/platform_profile", profile + "\n"); }

 private:
  TemporaryFolder root_;
};

Supply mains(const char* name, const char* online) { return {name, {{"type", "Mains"}, {"online", online}}}; }
Supply battery(const char* name, const char* status) {
  return {name, {{"type", "Battery"}, {"status", status}, {"present", "1"}, {"capacity", "57"}}};
}

TEST(Power, OnBatteryOnlyWhenNoMainsIsOnlineAndASystemBatteryDischarges) {
  // A battery with scope "Device" powers the peripheral and not the computer, so its discharging
  // says nothing about the mains.
  Supply mouse{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}}};
  Supply systemScope = battery("BAT1", "Discharging");
  systemScope.attributes["scope"] = "System";
  struct Row {
    const char* what;
    std::vector<Supply> supplies;
    bool onBattery;
  };
  // Three rules meet here. An online mains settles the answer as false, even with a discharging
  // battery. Without one, a single discharging system battery is enough: "Unknown" on BAT0 and
  // "Discharging" on BAT1 give true. Supplies of type USB or UPS count neither as mains nor as
  // battery, so a USB supply online still leaves true.
  const Row rows[] = {
      {"no supplies", {}, false},
      {"mains online, discharging", {mains("AC", "1"), battery("BAT0", "Discharging")}, false},
      {"mains offline, discharging", {mains("AC", "0"), battery("BAT0", "Discharging")}, true},
      {"mains offline, charging", {mains("AC", "0"), battery("BAT0", "Charging")}, false},
      {"mains offline, full", {mains("AC", "0"), battery("BAT0", "Full")}, false},
      {"mains offline, not charging", {mains("AC", "0"), battery("BAT0", "Not charging")}, false},
      {"no mains, discharging", {battery("BAT0", "Discharging")}, true},
      {"second battery discharging",
       {mains("ADP1", "0"), battery("BAT0", "Unknown"), battery("BAT1", "Discharging")},
       true},
      {"one of two mains online", {mains("AC0", "0"), mains("AC1", "1"), battery("BAT0", "Discharging")}, false},
      {"system-scope battery", {mains("AC", "0"), systemScope}, true},
      {"only a mouse's battery", {mouse}, false},
      {"mains online, mouse discharging", {mains("AC", "1"), mouse}, false},
      {"USB supply online, battery discharging",
       {{"ucsi-source-psy-1", {{"type", "USB"}, {"online", "1"}}}, battery("BAT0", "Discharging")},
       true},
      {"UPS discharging", {{"ups", {{"type", "UPS"}, {"status", "Discharging"}}}}, false},
  };
  for (const Row& row : rows) {
    FakeSysfs sysfs(row.supplies);
    EXPECT_EQ(PowerMonitor::onBattery(sysfs.sources()), row.onBattery) << row.what;
  }
  // A missing class folder must read as not on battery and not raise an error.
  PowerSources missing;
  missing.supplyRoot = "/nonexistent/power_supply";
  EXPECT_FALSE(PowerMonitor::onBattery(missing));
}

// A stand-in for a daemon on the system bus that serves one property.
struct FakeProperty {
  // Atomic because the test changes it while the property may be read for a bus request.
  std::atomic<bool> onBattery{false};
  std::string profile;
  Semaphore asked;  // signalled whenever the property is read
};

// Property getter for sd-bus: userdata is the pointer given when the table was added, and the
// value is appended to reply. The semaphore is signalled on each read, which tells a test that
// someone has asked.
int getOnBattery(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* fake = static_cast<FakeProperty*>(userdata);
  fake->asked.signal();
  // sd-bus takes a "b" value as an int through its variable arguments, hence the cast from bool.
  return sd_bus_message_append(reply, "b", static_cast<int>(fake->onBattery.load()));
}

int getProfile(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* fake = static_cast<FakeProperty*>(userdata);
  fake->asked.signal();
  return sd_bus_message_append(reply, "s", fake->profile.c_str());
}

const sd_bus_vtable kUPowerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("OnBattery", "b", getOnBattery, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kProfilesVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ActiveProfile", "s", getProfile, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_VTABLE_END,
};

// Serves vtable at path under interface and takes name on the peer's bus.
bool serve(BusPeer& peer, const char* name, const char* path, const char* interface, const sd_bus_vtable* vtable,
           FakeProperty& fake) {
  // The object is added before the name is taken, so whoever sees the name on the bus can already
  // read the property. Both fake and vtable are used by address and must stay valid while the peer
  // serves them.
  const int r =
      peer.with([&](sd_bus* bus) { return sd_bus_add_object_vtable(bus, nullptr, path, interface, vtable, &fake); });
  return r >= 0 && peer.own(name);
}

// First the profile file decides alone, since the sources name no bus. Then the file stays at
// "balanced" and a daemon on a bus decides. The two use different words for the saving state:
// "low-power" in the file, "power-saver" from the daemon.
TEST(Power, SaveEnergyFromThePlatformProfileOrThePowerProfilesDaemon) {
  FakeSysfs sysfs({});
  struct FileRow {
    const char* profile;
    bool saving;
  };
  const FileRow files[] = {{"low-power", true}, {"balanced", false}, {"performance", false}, {"quiet", false}};
  for (const FileRow& row : files) {
    sysfs.setProfile(row.profile);
    EXPECT_EQ(PowerMonitor::saveEnergy(sysfs.sources()), row.saving) << row.profile;
  }
  // Left at a profile that does not save, so a true below can only come from the daemon.
  sysfs.setProfile("balanced");

  struct DaemonRow {
    const char* name;
    const char* path;
    const char* profile;
    bool saving;
  };
  const DaemonRow daemons[] = {
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver", true},
      {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "balanced", false},
      {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", "power-saver", true},
  };
  for (const DaemonRow& row : daemons) {
    // A fresh bus for each row, so no daemon of an earlier row is still on it.
    PrivateBus bus;
    ASSERT_TRUE(bus.running());
    PowerSources sources = sysfs.sources();
    sources.systemBus = bus.endpoint(WellKnownBus::system);
    EXPECT_FALSE(PowerMonitor::saveEnergy(sources)) << "no daemon on the bus yet";
    BusPeer daemon(bus.address());
    FakeProperty fake;
    // Set before serving, because the getter may read the string as soon as the object is on the
    // bus.
    fake.profile = row.profile;
    // The daemon's bus name is also its interface name, so row.name is passed for both.
    ASSERT_TRUE(serve(daemon, row.name, row.path, row.name, kProfilesVtable, fake));
    EXPECT_EQ(PowerMonitor::saveEnergy(sources), row.saving) << row.name << " " << row.profile;
  }
}

// Reports of a monitor, in order, with a check that each ran on the queue.
class Reports {
 public:
  // The returned function refers to this object and to queue, so both must outlive the monitor
  // that calls it.
  std::function<void(bool)> recorder(const SerialQueue& queue) {
    return [this, &queue](bool onBattery) {
      std::lock_guard lock(mutex_);
      values_.push_back(onBattery);
      // Stays true once a single report has run off the queue, so one check at the end covers them
      // all.
      offQueue_ = offQueue_ || !queue.isCurrent();
      arrived_.signal();
    };
  }
  // Waits for the next report and returns it.
  std::optional<bool> next() {
    if (!arrived_.wait(30s)) return std::nullopt;
    std::lock_guard lock(mutex_);
    // Each signal follows one push_back, so after a successful wait there is a value at taken_.
    // Reports are handed out one by one and none is skipped, which lets a test notice a surplus
    // one.
    return values_[taken_++];
  }
  bool ranOffQueue() {
    std::lock_guard lock(mutex_);
    return offQueue_;
  }

 private:
  std::mutex mutex_;
  std::vector<bool> values_;  // guarded by mutex_
  std::size_t taken_ = 0;     // guarded by mutex_
  bool offQueue_ = false;     // guarded by mutex_
  Semaphore arrived_;
};

// The order keeps the state from flickering under a poll between the two calls. With the mains
// offline and the battery still charging the reading is still false; it turns true only with the
// second call.
void unplug(FakeSysfs& sysfs) {
  sysfs.set(mains("AC", "0"));
  sysfs.set(battery("BAT0", "Discharging"));
}
// Here the mains comes first for the same reason: once it is online the reading is false, whatever
// the battery says, and the second call does not change it.
void plugIn(FakeSysfs& sysfs) {
  sysfs.set(mains("AC", "1"));
  sysfs.set(battery("BAT0", "Charging"));
}

TEST(Power, WithoutUPowerTheMonitorPollsAndReportsChangesOnly) {
  FakeSysfs sysfs({mains("AC", "1"), battery("BAT0", "Charging")});
  PrivateBus bus;  // a system bus without UPower on it
  ASSERT_TRUE(bus.running());
  // Once without a bus and once with a bus that lacks UPower: both must end in polling. Each round
  // leaves the supplies plugged in, which is the state the next one starts from.
  for (std::optional<BusEndpoint> systemBus :
       {std::optional<BusEndpoint>(), std::optional(bus.endpoint(WellKnownBus::system))}) {
    SerialQueue queue("sorvenix.test.power");
    Reports reports;
    PowerSources sources = sysfs.sources();
    sources.systemBus = systemBus;
    // Declared last and so destroyed first, before the queue and the reports it uses.
    PowerMonitor monitor(reports.recorder(queue), queue, sources, 5ms);
    unplug(sysfs);
    EXPECT_EQ(reports.next(), true);
    plugIn(sysfs);
    EXPECT_EQ(reports.next(), false);
    unplug(sysfs);
    EXPECT_EQ(reports.next(), true);  // not a second false: unchanged readings are not reported
    plugIn(sysfs);
    EXPECT_EQ(reports.next(), false);
    EXPECT_FALSE(reports.ranOffQueue());
  }
}

// A system bus with a fake UPower serving OnBattery at its path.
class FakeUPower : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on UPower being
  // served.
  void SetUp() override {
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(upower.connected());
    ASSERT_TRUE(serve(upower, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower",
                      kUPowerVtable, fake));
  }

  // Emits UPower's change signal for OnBattery.
  void announce(bool onBattery) {
    // The value is set before the signal goes out: for a property that emits its change, sd-bus
    // calls getOnBattery to put the value into the signal. That read signals asked as well.
    fake.onBattery = onBattery;
    const int r = upower.with([](sd_bus* b) {
      return sd_bus_emit_properties_changed(b, "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery",
                                            nullptr);
    });
    ASSERT_GE(r, 0);
  }

  PowerSources sources() const {
    PowerSources sources = sysfs.sources();
    sources.systemBus = bus.endpoint(WellKnownBus::system);
    return sources;
  }

  FakeSysfs sysfs{{mains("AC", "1"), battery("BAT0", "Charging")}};
  PrivateBus bus;
  // Needs the address of bus, so it must stay declared after it.
  BusPeer upower{bus.address()};
  FakeProperty fake;
};

TEST_F(FakeUPower, EachUPowerNotificationReportsTheReadingAfresh) {
  SerialQueue queue("sorvenix.test.power");
  Reports reports;
  // An interval that never ends within the test: only signals can report.
  PowerMonitor monitor(reports.recorder(queue), queue, sources(), std::chrono::hours(1));
  // Without this wait, the first announcement could go out before the monitor has subscribed and
  // be lost, and the long interval would not make up for it.
  ASSERT_TRUE(fake.asked.wait(30s));  // subscribed, then asked UPower
  // The files change before the signal, because the monitor reads them afresh when the signal
  // arrives.
  unplug(sysfs);
  announce(true);
  EXPECT_EQ(reports.next(), true);
  announce(true);  // every notification is reported, also an unchanged one
  EXPECT_EQ(reports.next(), true);
  plugIn(sysfs);
  announce(false);
  EXPECT_EQ(reports.next(), false);
  EXPECT_FALSE(reports.ranOffQueue());
}

TEST_F(FakeUPower, ABusThatGoesAwayTurnsTheMonitorToPolling) {
  SerialQueue queue("sorvenix.test.power");
  Reports reports;
  PowerMonitor monitor(reports.recorder(queue), queue, sources(), 5ms);
  // Makes sure the monitor is in its listening mode before the bus is taken away; otherwise the
  // test would only repeat the case without UPower.
  ASSERT_TRUE(fake.asked.wait(30s));
  bus.stop();
  // No signal can arrive any more, so this change can be reported only by a poll at the 5 ms
  // interval.
  unplug(sysfs);
  EXPECT_EQ(reports.next(), true);
}

}  // namespace
}  // namespace sorvenix::platform
