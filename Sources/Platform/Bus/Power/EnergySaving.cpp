/*
 * Decides whether the machine is set to save energy, starting with the platform profile file and
 * turning to the power-profiles daemons on the system bus only when that file does not settle it.
 * The bus step opens one connection, asks the known daemon names in order and takes the first
 * answer. A step that fails counts as giving no answer, so the result is false when none of them
 * answers.
 */
#include <chrono>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Bus/Power/PowerSources.hpp"

namespace sorvenix::platform {
namespace {

constexpr std::size_t kMaxProfileBytes = 4096;
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;

struct ProfilesDaemon {
  const char* name;
  const char* path;
};

// Newer daemons use the first name, older ones (Debian 12's) the second.
constexpr ProfilesDaemon kProfilesDaemons[] = {
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
};

// The daemon's ActiveProfile, when it runs; it is not started for this.
std::optional<std::string> activeProfile(sd_bus* bus, const ProfilesDaemon& daemon) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  std::optional<std::string> profile;
  int r =
      sd_bus_message_new_method_call(bus, &call, daemon.name, daemon.path, "org.freedesktop.DBus.Properties", "Get");
  if (r >= 0) r = sd_bus_message_set_auto_start(call, 0);
  if (r >= 0) r = sd_bus_message_append(call, "ss", daemon.name, "ActiveProfile");
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutMicroseconds, nullptr, &reply);
  const char* value = nullptr;
  // The string belongs to reply, so it is copied into profile before the message is released.
  if (r >= 0 && sd_bus_message_read(reply, "v", "s", &value) >= 0 && value != nullptr) profile = value;
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return profile;
}

bool daemonSavesEnergy(const BusEndpoint& endpoint) {
  try {
    BusConnection connection = BusConnection::open(endpoint);
    for (const ProfilesDaemon& daemon : kProfilesDaemons) {
      // The first daemon that answers decides: "balanced" from it gives false without the second
      // name being asked.
      if (auto profile = activeProfile(connection.get(), daemon)) return *profile == "power-saver";
    }
  } catch (const BusError&) {
  }
  return false;
}

}  // namespace

bool readSaveEnergy(const PowerSources& sources) {
  std::string profile = files::readRegularFile(sources.platformProfile, kMaxProfileBytes).value_or("");
  while (!profile.empty() && profile.back() == '\n') profile.pop_back();
  if (profile == "low-power") return true;
  return sources.systemBus && daemonSavesEnergy(*sources.systemBus);
}

}  // namespace sorvenix::platform
