#include "SorvenixCore/order/Places.hpp"

#include <algorithm>

#include <array>

#include "Platform/Apps/ApplicationFolders.hpp"
#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

constexpr std::array<std::string_view, 10> kFarNames = {
    "node_modules", "bower_components", "__pycache__", "site-packages", "Pods",
    "DerivedData",  "Caches",           "CachedData",  "Code Cache",    "GPUCache",
};

// Lower case, so that a name's extension compares after lowering A-Z.
constexpr std::array<std::string_view, 16> kPackages = {
    ".app",      ".framework",     ".bundle",    ".plugin",      ".appex",  ".kext",     ".xpc",         ".lproj",
    ".xcassets", ".photoslibrary", ".xcodeproj", ".xcworkspace", ".docset", ".prefpane", ".qlgenerator", ".mdimporter",
};

// Longest package extension, so longer extensions skip the table.
constexpr std::size_t kLongestPackage = 14;

}  // namespace

std::uint8_t Places::kind(std::string_view name) {
  const std::size_t n = name.size();
  if (n == 0) return ordinaryKind;
  if (name[0] == '.') return outOfTheWayKind;
  for (std::string_view far : kFarNames) {
    if (name == far) return outOfTheWayKind;
  }
  if (n < 4 || n > 255) return ordinaryKind;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return ordinaryKind;
  const std::string_view extension = name.substr(dot);
  if (extension.size() > kLongestPackage) return ordinaryKind;
  for (std::string_view package : kPackages) {
    if (equalsLoweredASCII(extension, package)) return packageKind;
  }
  return ordinaryKind;
}

std::span<const std::string_view> Places::farNames() { return kFarNames; }

std::span<const std::string_view> Places::packages() { return kPackages; }

std::vector<std::string> Places::defaultFarFolders() {
  return {"/usr",  "/bin", "/sbin", "/lib",  "/lib32", "/lib64", "/libx32", "/etc",    "/var",
          "/boot", "/opt", "/snap", "/proc", "/sys",   "/dev",   "/run",    "~/.cache"};
}

std::vector<std::string> Places::defaultNearFolders() { return platform::apps::applicationFolders(); }

std::int64_t Places::allocatedBytes() const {
  return place.capacity() + nameKind.capacity() +
         static_cast<std::int64_t>(4 * (farRoots.capacity() + nearRoots.capacity() + climb.capacity()));
}

void Places::makeRoom(std::int64_t entries, std::int64_t names) {
  if (place.count() < entries) place.appendZeroed(entries - place.count());
  if (nameKind.count() < names) nameKind.appendZeroed(names - nameKind.count());
  place[0] = inTheWay;
}

std::uint8_t Places::kindOfName(std::uint32_t name, const NameView& names) {
  std::uint8_t& k = nameKind[name];
  if (k == 0) k = kind(names.name(name));
  return k;
}

bool Places::isOutOfTheWay(std::int32_t id, const EntryView& entries) {
  auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t k) {
    return std::binary_search(ids.begin(), ids.end(), k);
  };
  const std::span<const std::int32_t> parent = entries.parents;
  const std::span<const std::uint32_t> nameId = entries.names.ids;
  std::uint8_t* classes = place.data();
  if (classes[id] != 0) return classes[id] == outOfTheWay;
  // Entry 0 is classified, and every parent id is below its child's.
  climb.clear();
  for (std::int32_t k = id; classes[k] == 0; k = parent[k]) climb.push_back(k);
  for (auto k = climb.rbegin(); k != climb.rend(); ++k) {
    const std::int32_t p = parent[*k];
    bool far = false;
    if (holds(nearRoots, *k)) {
      far = false;
    } else if (holds(farRoots, *k)) {
      far = true;
    } else if (p >= 1 && (classes[p] == outOfTheWay || kindOfName(nameId[p], entries.names) == packageKind)) {
      far = true;
    } else {
      far = kindOfName(nameId[*k], entries.names) == outOfTheWayKind;
    }
    classes[*k] = far ? outOfTheWay : inTheWay;
  }
  return classes[id] == outOfTheWay;
}

}  // namespace sorvenix::core
