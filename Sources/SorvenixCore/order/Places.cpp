#include "SorvenixCore/order/Places.hpp"

#include <algorithm>

#include <array>

#include "Platform/Apps/ApplicationFolders.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/base/PageMapping.hpp"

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
  // Configuration ("/etc"), variable data ("/var", "/var/tmp" within it)
  // and temporary files ("/tmp") are the system's and its programs', not
  // the user's own.
  return {"/usr", "/bin",  "/sbin", "/lib",  "/lib32", "/lib64", "/libx32", "/etc", "/var",
          "/tmp", "/boot", "/opt",  "/snap", "/proc",  "/sys",   "/dev",    "/run", "~/.cache"};
}

std::vector<std::string> Places::defaultNearFolders() { return platform::apps::applicationFolders(); }

std::int64_t Places::allocatedBytes() const {
  return static_cast<std::int64_t>(8 * classes.capacity() + 4 * (farRoots.capacity() + nearRoots.capacity()));
}

void Places::makeRoom(std::int64_t entries) {
  const std::int64_t words = (entries + entriesPerWord - 1) / entriesPerWord;
  if (classes.count() >= words) return;
  const Buffer<std::uint64_t>::Storage* before = classes.storage();
  classes.appendZeroed(words - classes.count());
  // A fresh mapping is faulted in with one call: the first search's matches
  // land all over it, a fault each where a fault is dear.
  if (classes.storage() != before) pages::prefault(classes.data(), static_cast<std::size_t>(classes.capacity()) * 8);
}

std::uint8_t Places::decide(std::int32_t id, std::uint8_t above, const EntryView& entries) const {
  auto holds = [](const std::vector<std::int32_t>& ids, std::int32_t k) {
    return std::binary_search(ids.begin(), ids.end(), k);
  };
  // The name's kind only where it decides: most entries lie below a far
  // folder.
  auto own = [&] { return kind(entries.names.name(entries.names.ids[id])); };
  if (holds(nearRoots, id)) return own() == packageKind ? packageInTheWay : inTheWay;
  if (holds(farRoots, id)) return outOfTheWay;
  // Below an out-of-the-way folder, or inside a package.
  if (above == outOfTheWay || above == packageInTheWay) return outOfTheWay;
  switch (own()) {
    case outOfTheWayKind:
      return outOfTheWay;
    case packageKind:
      return packageInTheWay;
    default:
      return inTheWay;
  }
}

void Places::keep(std::int32_t id, std::uint8_t answer) const {
  const std::int64_t word = id / entriesPerWord;
  if (word >= classes.count()) return;
  // A load and a store, not an atomic OR: a reader that writes at once
  // into the same word may lose the other's bits, which then read as
  // undecided and are decided again, never wrong, since every word written
  // holds for each entry nothing or its one answer; the OR's locked bus
  // cycle would cost more than the rare loss.
  std::atomic_ref<std::uint64_t> bits(classes.data()[word]);
  bits.store(bits.load(std::memory_order_relaxed) | static_cast<std::uint64_t>(answer) << shiftOf(id),
             std::memory_order_relaxed);
}

std::uint8_t Places::decideWithAncestors(std::int32_t id, const EntryView& entries) const {
  // Per thread, so that readers sharing the index each climb on their own;
  // it is touched only by entries not decided yet.
  thread_local std::vector<std::int32_t> climb;
  climb.clear();
  std::uint8_t above = inTheWay;  // entry 0, the root, hands nothing down
  // Every parent id is below its child's, and the chain ends at entry 0.
  for (std::int32_t k = id; k > 0; k = entries.parents[k]) {
    if (const std::uint8_t known = classOf(k); known != undecided) {
      above = known;
      break;
    }
    climb.push_back(k);
  }
  for (auto k = climb.rbegin(); k != climb.rend(); ++k) {
    above = decide(*k, above, entries);
    keep(*k, above);
  }
  return above;
}

}  // namespace sorvenix::core
