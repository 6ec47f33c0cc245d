/*
 * Finds a process's cgroup v2 folder, reads single values from it and kills the whole group, all
 * through ordinary file reads and writes. The process's /proc entry gives a path relative to the
 * cgroup2 mount, so the mount point goes in front of it to form the folder that the other
 * functions take. This code keeps no state between calls, so a group can vanish before its folder
 * is used.
 */
#include "Platform/Process/ControlGroup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/DirListing/MountTable.hpp"
#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::platform {
namespace {

// A small file of a virtual file system, whose size fstat does not tell.
std::optional<std::string> readSmallFile(const std::string& path) {
  const files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after the append: a file above 65536 bytes gives nullopt, never a cut text.
    if (text.size() > (1u << 16)) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> controlGroupRoot() {
  for (const auto& mount : dirlisting::MountTable::current()->mounts()) {
    if (mount.type == "cgroup2") return mount.mountPoint;
  }
  return std::nullopt;
}

std::optional<std::string> controlGroupOf(pid_t pid) {
  const std::string entry = pid == 0 ? "self" : std::to_string(pid);
  const std::optional<std::string> text = readSmallFile("/proc/" + entry + "/cgroup");
  if (!text) return std::nullopt;
  // The v2 line is "0::<path>"; v1 hierarchies have lines of their own.
  std::size_t at = 0;
  while (at < text->size()) {
    std::size_t end = text->find('\n', at);
    if (end == std::string::npos) end = text->size();
    const std::string_view line(text->data() + at, end - at);
    if (line.starts_with("0::/")) {
      const std::optional<std::string> root = controlGroupRoot();
      if (!root) return std::nullopt;
      // Drops "0::" but keeps the slash: with the mount at /sys/fs/cgroup, "0::/a/b" gives
      // /sys/fs/cgroup/a/b, while "0::/" gives the mount point without a trailing slash.
      const std::string_view path = line.substr(3);
      return path == "/" ? *root : *root + std::string(path);
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> controlGroupValue(const std::string& folder, const std::string& name) {
  std::optional<std::string> text = readSmallFile(folder + "/" + name);
  if (!text) return std::nullopt;
  // An empty file gives an empty string, not nullopt.
  if (const std::size_t end = text->find('\n'); end != std::string::npos) text->resize(end);
  return text;
}

int killControlGroup(const std::string& folder) {
  const files::FileDescriptor fd(::open((folder + "/cgroup.kill").c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) return errno;
  ssize_t written;
  do {
    written = ::write(fd.get(), "1", 1);
  } while (written < 0 && errno == EINTR);
  return written == 1 ? 0 : errno;
}

}  // namespace sorvenix::platform
