/*
 * Tells whether the machine runs on battery by walking the supply folders once and combining two
 * findings, an online mains supply and a discharging battery. The verdict waits for the end of the
 * walk, because the folders come in no fixed order and mains found last must still overrule a
 * battery.
 */
#include <dirent.h>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Bus/Power/PowerSources.hpp"

namespace sorvenix::platform {
namespace {

// A sysfs attribute file is reported as one page long.
constexpr std::size_t kMaxAttributeBytes = 4096;

// The attribute's value without its line feed; empty when unreadable.
std::string attribute(const std::string& supply, const char* name) {
  std::string value = files::readRegularFile(supply + "/" + name, kMaxAttributeBytes).value_or("");
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

}  // namespace

bool readOnBattery(const std::string& supplyRoot) {
  DIR* dir = opendir(supplyRoot.c_str());
  if (dir == nullptr) return false;
  bool mainsOnline = false;
  bool discharging = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string supply = supplyRoot + "/" + name;
    const std::string type = attribute(supply, "type");
    if (type == "Mains") {
      mainsOnline = mainsOnline || attribute(supply, "online") == "1";
    } else if (type == "Battery" && attribute(supply, "scope") != "Device") {
      // A battery without a readable scope file gives an empty scope and so counts as the
      // machine's own.
      discharging = discharging || attribute(supply, "status") == "Discharging";
    }
  }
  closedir(dir);
  return !mainsOnline && discharging;
}

}  // namespace sorvenix::platform
