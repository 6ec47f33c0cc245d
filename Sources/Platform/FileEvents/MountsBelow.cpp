#include "Platform/FileEvents/MountsBelow.hpp"

#include <fstream>
#include <iterator>
#include <unordered_map>

namespace sorvenix::platform::fileevents {

namespace {

bool isOctal(char c, char highest) { return c >= '0' && c <= highest; }

// mountinfo escapes space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1], '3') &&
        isOctal(field[i + 2], '7') && isOctal(field[i + 3], '7')) {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool isLocalDiskType(std::string_view type) {
  static const std::unordered_set<std::string_view> types = {"ext4",  "xfs",   "btrfs", "vfat",
                                                             "exfat", "ntfs3", "f2fs",  "zfs"};
  return types.count(type) != 0;
}

bool isBelow(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The subvolume a btrfs mount shows ("subvol=/@home" among the super
// options), or "" when not given.
std::string_view subvolumeOf(std::string_view superOptions) {
  std::size_t at = 0;
  while (at <= superOptions.size()) {
    std::size_t comma = superOptions.find(',', at);
    if (comma == std::string_view::npos) comma = superOptions.size();
    const std::string_view option = superOptions.substr(at, comma - at);
    if (option.starts_with("subvol=")) return option.substr(7);
    at = comma + 1;
  }
  return {};
}

// Whether a mount shows a file system, or a btrfs subvolume, whole and for
// the first time; otherwise it is a second view of one (a bind mount).
bool isWholeView(std::string_view type, std::string_view fsRoot, std::string_view superOptions) {
  if (type != "btrfs") return fsRoot == "/";
  const std::string_view subvolume = subvolumeOf(superOptions);
  return subvolume.empty() || fsRoot == subvolume;
}

}  // namespace

MountsBelow parseMountInfo(std::string_view text, const std::string& root) {
  // Later lines mount over earlier ones at the same path: the last one counts.
  std::unordered_map<std::string, bool> enteredAt;
  std::vector<std::string> order;
  // Device and root of each view mounted so far: btrfs subvolumes share a
  // device but differ in root.
  std::unordered_set<std::string> viewsSeen;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::vector<std::string_view> f = splitFields(text.substr(pos, end - pos));
    pos = end + 1;
    // id parent major:minor root mountpoint options [optional...] - type source super
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size()) continue;
    const std::string_view fsRoot = f[3];
    const std::string_view type = f[dash + 1];
    const std::string_view superOptions = dash + 3 < f.size() ? f[dash + 3] : std::string_view();
    const bool firstView = viewsSeen.insert(std::string(f[2]) + " " + std::string(fsRoot)).second;
    const bool bind = !firstView || !isWholeView(type, fsRoot, superOptions);
    std::string mountPoint = unescape(f[4]);
    if (!isBelow(mountPoint, root)) continue;
    if (!enteredAt.count(mountPoint)) order.push_back(mountPoint);
    enteredAt[mountPoint] = !bind && isLocalDiskType(type);
  }
  MountsBelow result;
  for (std::string& path : order) {
    if (enteredAt[path])
      result.entered.push_back(std::move(path));
    else
      result.skipped.insert(std::move(path));
  }
  return result;
}

MountsBelow mountsBelow(const std::string& root) {
  std::ifstream in("/proc/self/mountinfo");
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseMountInfo(text, root);
}

}  // namespace sorvenix::platform::fileevents
