#include "Platform/DirListing/MountTable.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace sorvenix::platform::dirlisting {
namespace {

// Virtual and temporary file systems hold nothing worth finding by name, and
// remote ones would make a scan crawl over the network; overlay is a
// container's view of folders that lie elsewhere.
constexpr std::array<std::string_view, 39> kUnenteredTypes = {
    "proc",     "sysfs",      "devtmpfs",  "devpts",   "tmpfs",      "ramfs",     "cgroup",
    "cgroup2",  "securityfs", "debugfs",   "tracefs",  "bpf",        "pstore",    "configfs",
    "fusectl",  "mqueue",     "hugetlbfs", "autofs",   "binfmt_misc", "efivarfs", "nsfs",
    "rpc_pipefs", "nfsd",     "selinuxfs", "nfs",      "nfs4",       "cifs",      "smb3",
    "smbfs",    "9p",         "afs",       "ceph",     "glusterfs",  "davfs",     "lustre",
    "overlay",  "aufs",       "fuse",      "sshfs",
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

bool parseLine(std::string_view line, MountTable::Mount& mount) {
  nextField(line);  // mount id
  nextField(line);  // parent id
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
  return !mount.device.empty() && !mount.root.empty() && !mount.mountPoint.empty() &&
         mount.mountPoint[0] == '/' && !mount.type.empty();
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

bool isBindMount(const std::vector<MountTable::Mount>& all, std::size_t index) {
  const MountTable::Mount& mount = all[index];
  if (mount.root != "/" && !isSubvolumeRoot(mount)) return true;
  for (std::size_t i = 0; i < index; ++i) {
    if (all[i].device == mount.device && isAtOrBelow(mount.root, all[i].root)) return true;
  }
  return false;
}

std::string_view parentFolder(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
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

  MountTable table;
  std::vector<bool> visible(all.size(), true);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // mountinfo lists mounts in the order they were made: a later mount on the
    // same or an enclosing path covers an earlier one.
    for (std::size_t j = 0; j < i; ++j) {
      if (visible[j] && isAtOrBelow(all[j].mountPoint, all[i].mountPoint)) visible[j] = false;
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!visible[i]) continue;
    const Mount& mount = all[i];
    if (mount.mountPoint != "/" && (!entersType(mount.type) || isBindMount(all, i))) {
      table.unentered_.insert(mount.mountPoint);
      table.folders_.insert(std::string(parentFolder(mount.mountPoint)));
    }
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (visible[i]) table.mounts_.push_back(std::move(all[i]));
  }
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
    struct pollfd p {watchFd, POLLPRI, 0};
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
