// Where the power state is read: the kernel's power-supply class and
// platform profile in sysfs, and the daemons on the system bus. The defaults
// are the machine's; tests point each at a fake.
//
// Reading the state:
// - on battery: no supply of type "Mains" is online, and a supply of type
//   "Battery" reports the status "Discharging". Batteries of scope "Device"
//   (a wireless mouse's, a headset's) power only themselves and are left out.
//   A machine without supplies, or without the folder, is not on battery.
// - saving energy: the platform profile reads "low-power", or the
//   power-profiles daemon's active profile is "power-saver".
//
// Threads: the functions may be called from any thread; they block on file
// reads and, for saving energy, on a bus call.
#pragma once

#include <optional>
#include <string>

#include "Platform/Bus/BusConnection.hpp"

namespace sorvenix::platform {

struct PowerSources {
  // The power-supply class: one folder per supply, with "type", "online",
  // "status" and "scope" files as the kernel's ABI describes them.
  std::string supplyRoot = "/sys/class/power_supply";
  // The firmware's platform profile file.
  std::string platformProfile = "/sys/firmware/acpi/platform_profile";
  // The system bus (UPower, power-profiles daemon); nullopt: none is asked.
  std::optional<BusEndpoint> systemBus = BusEndpoint{WellKnownBus::system, {}};
};

// True when the machine draws its power from a battery now (see above).
bool readOnBattery(const std::string& supplyRoot);

// True when the machine is set to save energy (see above). A missing file,
// bus or daemon counts as not saving energy. Daemons are not started for it.
bool readSaveEnergy(const PowerSources& sources);

}  // namespace sorvenix::platform
