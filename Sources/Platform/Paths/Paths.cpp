/*
 * Finds this user's folders from the environment, with the password database and fixed defaults
 * behind it. The per-user data, cache, config and state folders share one rule: an absolute path
 * in the variable wins, otherwise a fixed path is put under home. The temporary folder is also
 * created and checked before it is returned. Results are not cached, so a call sees the
 * environment as it is at that moment.
 */
#include "Platform/Paths/Paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace sorvenix::platform::paths {
namespace {

std::optional<std::string> absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  // A relative value counts as unset, since its meaning would change with the current folder.
  if (v == nullptr || v[0] != '/') return std::nullopt;
  return std::string(v);
}

std::string underHome(const char* name, const char* fallback) {
  if (auto v = absoluteEnv(name)) return *v;
  std::string h = home();
  if (h.size() > 1 && h.back() == '/') h.pop_back();
  // A home of "/" is joined as "", which gives "/.cache" and not "//.cache".
  return (h == "/" ? std::string() : h) + fallback;
}

// A folder we own alone: a real folder, ours, no access for group or others.
bool isPrivateFolder(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder fails the directory test below.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    // A refusal by the test sets errno too, as a failed lstat does.
    errno = EPERM;
    return false;
  }
  return true;
}

}  // namespace

std::string home() {
  if (auto v = absoluteEnv("HOME")) return *v;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, hence the fixed size.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] == '/') {
    // pw_dir points into buf, so it is copied into the returned string before buf goes away.
    return result->pw_dir;
  }
  return "/";
}

std::string dataHome() { return underHome("XDG_DATA_HOME", "/.local/share"); }

std::vector<std::string> dataDirs() {
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value != nullptr && value[0] != '\0' ? value : "/usr/local/share:/usr/share";
  std::vector<std::string> dirs;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    std::string_view dir = list.substr(0, colon);
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    // Empty entries are dropped: "/a/::/b" gives "/a" and "/b".
    if (!dir.empty()) dirs.emplace_back(dir);
  }
  return dirs;
}

std::string cacheHome() { return underHome("XDG_CACHE_HOME", "/.cache"); }
std::string configHome() { return underHome("XDG_CONFIG_HOME", "/.config"); }
std::string stateHome() { return underHome("XDG_STATE_HOME", "/.local/state"); }

std::optional<std::string> privateTemporaryFolder() {
  std::string path;
  if (auto runtime = absoluteEnv("XDG_RUNTIME_DIR")) {
    path = *runtime + "/sorvenix";
  } else {
    path = "/tmp/sorvenix-" + std::to_string(geteuid());
  }
  // A folder left by an earlier run is reused. mkdir's mode applies only to a new folder, so the
  // check that follows must vouch for an existing one.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!isPrivateFolder(path)) return std::nullopt;
  return path;
}

std::optional<std::string> runningExecutable() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return std::nullopt;
    // readlink cuts a long path without saying so, so a result that fills the buffer may be
    // incomplete: a 256-byte path is read again with 512 bytes.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);  // possibly cut: try again with room to spare
  }
}

}  // namespace sorvenix::platform::paths
