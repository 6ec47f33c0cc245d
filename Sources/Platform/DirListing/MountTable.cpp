#include "Platform/DirListing/MountTable.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace sorvenix::platform::dirlisting {
namespace {

// Virtual and temporary file systems hold nothing worth finding by name, and
// remote ones would make a scan crawl over the network; overlay is a
// container's view of folders that lie elsewhere.
constexpr std::array<std::string_view, 39> kUnenteredTypes = {
    "proc",       "sysfs",   "devtmpfs",    "devpts",   "tmpfs",  "ramfs",      "cgroup",  "cgroup2",
    "securityfs", "debugfs", "tracefs",     "bpf",      "pstore", "configfs",   "fusectl", "mqueue",
    "hugetlbfs",  "autofs",  "binfmt_misc", "efivarfs", "nsfs",   "rpc_pipefs", "nfsd",    "selinuxfs",
    "nfs",        "nfs4",    "cifs",        "smb3",     "smbfs",  "9p",         "afs",     "ceph",
    "glusterfs",  "davfs",   "lustre",      "overlay",  "aufs",   "fuse",       "sshfs",
};

// Splits off the next space-separated field of line.
std::string_view nextField(std::string_view& line) {
  const std::size_t end = line.find(' ');
  std::string_view field = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return field;
}

// mountinfo writes space, tab, newline and backslash in paths as \ooo.
std::string unescape(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool parseNumber(std::string_view field, long& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

bool parseLine(std::string_view line, MountTable::Mount& mount) {
  if (!parseNumber(nextField(line), mount.id) || !parseNumber(nextField(line), mount.parentId)) return false;
  mount.device = std::string(nextField(line));
  mount.root = unescape(nextField(line));
  mount.mountPoint = unescape(nextField(line));
  nextField(line);  // mount options
  // Optional fields run up to a lone "-".
  for (;;) {
    if (line.empty()) return false;
    if (nextField(line) == "-") break;
  }
  mount.type = unescape(nextField(line));
  nextField(line);  // source
  mount.superOptions = std::string(nextField(line));
  return !mount.device.empty() && !mount.root.empty() && !mount.mountPoint.empty() && mount.mountPoint[0] == '/' &&
         !mount.type.empty();
}

// True when inner equals outer or lies below it.
bool isAtOrBelow(std::string_view inner, std::string_view outer) {
  if (outer == "/") return inner.starts_with('/');
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// A btrfs subvolume mounted by name shows the subvolume's root.
bool isSubvolumeRoot(const MountTable::Mount& mount) {
  if (mount.type != "btrfs") return false;
  std::string_view options = mount.superOptions;
  while (!options.empty()) {
    const std::size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    if (option.starts_with("subvol=")) return option.substr(7) == mount.root;
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
  }
  return false;
}

std::string_view parentFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

// The mounts as a tree: where each one sits and what is mounted on it.
class MountTree {
 public:
  explicit MountTree(const std::vector<MountTable::Mount>& all) : all_(all) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      byId_.emplace(all[i].id, i);
      childPoints_[all[i].parentId].insert(all[i].mountPoint);
    }
  }

  // A mount is hidden when a child is stacked on its point or when the
  // place it sits in is hidden. A mount on "/" hides nothing: the process's
  // root stays the mount it was when it was set.
  bool isHidden(std::size_t index) {
    const MountTable::Mount& mount = all_[index];
    return (mount.mountPoint != "/" && hasChildOn(mount.id, mount.mountPoint)) || isPlaceHidden(index);
  }

  // Mounts between this one and the top of the tree.
  int depth(std::size_t index) const {
    int d = 0;
    for (auto at = byId_.find(all_[index].parentId); at != byId_.end() && d <= static_cast<int>(all_.size());
         at = byId_.find(all_[at->second].parentId)) {
      ++d;
    }
    return d;
  }

 private:
  // The place is hidden when a sibling sits on a folder enclosing the point,
  // or when the parent is hidden; for a mount stacked on its parent's point,
  // when the parent's own place is hidden (the parent is hidden by this very
  // mount).
  bool isPlaceHidden(std::size_t index) {
    if (const auto known = placeHidden_.find(index); known != placeHidden_.end()) return known->second;
    placeHidden_[index] = false;  // a cycle in damaged text ends here
    const MountTable::Mount& mount = all_[index];
    bool hidden = false;
    for (std::string_view folder = mount.mountPoint; !hidden && folder.size() > 1;) {
      folder = parentFolder(folder);
      hidden = folder != "/" && hasChildOn(mount.parentId, folder);
    }
    if (const auto parent = byId_.find(mount.parentId); !hidden && parent != byId_.end()) {
      const bool stacked = all_[parent->second].mountPoint == mount.mountPoint;
      hidden = stacked ? isPlaceHidden(parent->second) : isHidden(parent->second);
    }
    placeHidden_[index] = hidden;
    return hidden;
  }

  bool hasChildOn(long parentId, std::string_view point) const {
    const auto children = childPoints_.find(parentId);
    return children != childPoints_.end() && children->second.contains(point);
  }

  const std::vector<MountTable::Mount>& all_;
  std::unordered_map<long, std::size_t> byId_;
  std::unordered_map<long, std::unordered_set<std::string_view>> childPoints_;
  std::unordered_map<std::size_t, bool> placeHidden_;
};

// Among the visible mounts, by position in `visible`.
bool isBindMount(const std::vector<const MountTable::Mount*>& visible, const std::vector<int>& depths,
                 std::size_t index) {
  const MountTable::Mount& mount = *visible[index];
  if (mount.root != "/" && !isSubvolumeRoot(mount)) return true;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const MountTable::Mount& other = *visible[i];
    if (i == index || other.device != mount.device || !isAtOrBelow(mount.root, other.root)) continue;
    // The other shows more of the file system, or the same part from nearer
    // the top of the tree, or from the same depth and made earlier.
    if (other.root != mount.root) return true;
    if (depths[i] != depths[index]) {
      if (depths[i] < depths[index]) return true;
      continue;
    }
    if (other.id < mount.id) return true;
  }
  return false;
}

std::optional<std::string> readWhole(int fd) {
  std::string text;
  char chunk[16384];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

bool MountTable::entersType(std::string_view type) {
  if (type.starts_with("fuse.")) return false;  // user-space file systems: remote or virtual
  return std::find(kUnenteredTypes.begin(), kUnenteredTypes.end(), type) == kUnenteredTypes.end();
}

MountTable MountTable::parse(std::string_view mountinfo) {
  std::vector<Mount> all;
  while (!mountinfo.empty()) {
    const std::size_t end = mountinfo.find('\n');
    const std::string_view line = mountinfo.substr(0, end);
    mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
    Mount mount;
    if (parseLine(line, mount)) all.push_back(std::move(mount));
  }

  MountTree tree(all);
  std::vector<const Mount*> visible;
  std::vector<int> depths;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (tree.isHidden(i)) continue;
    visible.push_back(&all[i]);
    depths.push_back(tree.depth(i));
  }
  MountTable table;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const Mount& mount = *visible[i];
    if (mount.mountPoint != "/" && (!entersType(mount.type) || isBindMount(visible, depths, i))) {
      table.unentered_.insert(mount.mountPoint);
      table.folders_.insert(std::string(parentFolder(mount.mountPoint)));
    }
  }
  table.mounts_.reserve(visible.size());
  for (const Mount* mount : visible) table.mounts_.push_back(*mount);
  return table;
}

bool MountTable::isUnentered(std::string_view path) const {
  return !unentered_.empty() && unentered_.find(path) != unentered_.end();
}

bool MountTable::hasUnenteredIn(std::string_view folder) const {
  return !folders_.empty() && folders_.find(folder) != folders_.end();
}

std::shared_ptr<const MountTable> MountTable::current() {
  static std::mutex mutex;
  // Guarded by mutex:
  static std::shared_ptr<const MountTable> table;
  static int watchFd = -1;  // stays open: polling it tells whether mounts changed
  static ino_t namespaceId = 0;

  std::lock_guard lock(mutex);
  struct stat ns {};
  const ino_t id = stat("/proc/self/ns/mnt", &ns) == 0 ? ns.st_ino : 0;
  bool stale = table == nullptr || id != namespaceId || watchFd < 0;
  if (!stale) {
    struct pollfd p {
      watchFd, POLLPRI, 0
    };
    stale = poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
  }
  if (!stale) return table;

  if (watchFd >= 0) close(watchFd);
  namespaceId = id;
  watchFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  std::optional<std::string> text;
  if (watchFd >= 0) text = readWhole(watchFd);
  table = std::make_shared<const MountTable>(text ? parse(*text) : MountTable());
  return table;
}

}  // namespace sorvenix::platform::dirlisting
