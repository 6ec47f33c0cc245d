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
  // A node holds the pair and the next pointer; each bucket is a pointer.
  constexpr std::size_t node = sizeof(void*) + sizeof(std::pair<const std::int32_t, std::uint8_t>) + sizeof(void*);
  return static_cast<std::int64_t>(folders.size() * node + folders.bucket_count() * sizeof(void*) +
                                   4 * (farRoots.capacity() + nearRoots.capacity() + climb.capacity()));
}

std::uint8_t Places::decide(std::int32_t id, const EntryView& entries) const {
  auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t k) {
    return std::binary_search(ids.begin(), ids.end(), k);
  };
  const std::uint8_t own = kind(entries.names.name(entries.names.ids[id]));
  const std::uint8_t package = own == packageKind ? packageBit : 0;
  const std::int32_t p = entries.parents[id];
  bool far = false;
  if (holds(nearRoots, id)) {
    far = false;
  } else if (holds(farRoots, id)) {
    far = true;
  } else if (p >= 1 && (folders.at(p) & (outOfTheWay | packageBit)) != 0) {
    far = true;  // below an out-of-the-way folder, or inside a package
  } else {
    far = own == outOfTheWayKind;
  }
  return static_cast<std::uint8_t>((far ? outOfTheWay : inTheWay) | package);
}

bool Places::isOutOfTheWay(std::int32_t id, const EntryView& entries) {
  static_assert((inTheWay & packageBit) == 0 && (outOfTheWay & packageBit) == 0);
  if (id == 0) return false;
  // Every parent id is below its child's, and the chain ends at entry 0.
  climb.clear();
  for (std::int32_t k = entries.parents[id]; k > 0 && !folders.contains(k); k = entries.parents[k]) climb.push_back(k);
  for (auto k = climb.rbegin(); k != climb.rend(); ++k) folders.emplace(*k, decide(*k, entries));
  const auto cached = folders.find(id);
  const std::uint8_t answer = cached != folders.end() ? cached->second : decide(id, entries);
  return (answer & ~packageBit) == outOfTheWay;
}

}  // namespace sorvenix::core
