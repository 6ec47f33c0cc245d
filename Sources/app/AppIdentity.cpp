/*
 * Finds out which application the program belongs to by looking for a bundle around its path.
 * current() takes the program's path from the process's own command line and passes it to
 * forProgram(), which resolves it, climbs to the bundle folder and reads Info.plist there. Each
 * step that fails returns a default identity, so callers get no error to handle. The file reads go
 * through readSmallFile(), which bounds how much is taken into memory.
 */
#include "app/AppIdentity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Platform/PropertyLists/LibPlist.hpp"

namespace sorvenix::app {
namespace {

// Info.plist files are a few kilobytes; anything this large is not one.
constexpr std::size_t maxPlistBytes = 4 << 20;

// The whole file when it is a regular file of at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::string& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer. The kind of file is checked
  // afterwards on the open descriptor, so the check and the reads concern the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat info {};
  // The size is only a first test: files under /proc, such as the command line read by current(),
  // report 0 bytes and still have content. The loop therefore reads to the end and applies the
  // limit again.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= limit) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Only reaching the end of the file gives a result; a read error or too many bytes leaves
        // it absent, so a partial file is not returned.
        if (n == 0) result = std::move(bytes);
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
      if (bytes.size() > limit) break;  // grew while read
    }
  }
  ::close(fd);
  return result;
}

std::optional<std::string> stringValue(plist_t dictionary, const char* key) {
  plist_t node = plist_dict_get_item(dictionary, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  return std::string(platform::plist::stringBytes(node));
}

// The program path made absolute and with its links resolved; as far as the
// path exists, the links are resolved, the rest is kept as written.
std::string resolvedProgramPath(std::string_view programPath) {
  std::error_code error;
  std::filesystem::path path(programPath);
  if (path.is_relative()) {
    path = std::filesystem::absolute(path, error);
    if (error) path = std::filesystem::path(programPath);
  }
  // If the links cannot be resolved, the path is still normalised as text, so that "." and ".." do
  // not count as components when the caller climbs.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  return (error ? path.lexically_normal() : resolved).string();
}

// The path without its last component ("/" stays "/").
std::string droppingLastComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool hasAppExtension(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  // A folder called just ".app" does not count: at least one character must come before the
  // extension.
  const std::string_view name = std::string_view(folder).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.size() > 4 && name.ends_with(".app");
}

}  // namespace

AppIdentity AppIdentity::forProgram(std::string_view programPath) {
  std::string bundle = resolvedProgramPath(programPath);
  // From /opt/Name.app/Contents/MacOS/sorvenix-cli the three steps give
  // /opt/Name.app/Contents/MacOS, /opt/Name.app/Contents and /opt/Name.app.
  for (int i = 0; i < 3; ++i) bundle = droppingLastComponent(bundle);
  if (!hasAppExtension(bundle)) return {};
  struct stat info {};
  if (::stat(bundle.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};

  const std::optional<std::string> bytes = readSmallFile(bundle + "/Contents/Info.plist", maxPlistBytes);
  if (!bytes || bytes->empty()) return {};
  // The tree must outlive root and the nodes looked up in it, which are borrowed; stringValue()
  // copies the text out.
  const platform::plist::Tree owned = platform::plist::parse(*bytes);
  const plist_t root = owned.get();
  if (!root || plist_get_node_type(root) != PLIST_DICT) return {};
  const std::optional<std::string> identifier = stringValue(root, "CFBundleIdentifier");
  if (!identifier || identifier->empty()) return {};

  AppIdentity identity;
  identity.name = stringValue(root, "CFBundleName").value_or(identity.name);
  identity.bundleId = *identifier;
  identity.version = stringValue(root, "CFBundleShortVersionString").value_or(identity.version);
  identity.bundle = bundle;
  return identity;
}

AppIdentity AppIdentity::named(std::string name) {
  AppIdentity identity;
  identity.name = std::move(name);
  return identity;
}

AppIdentity AppIdentity::current() {
  // The first process argument as the program received it.
  const std::optional<std::string> commandLine = readSmallFile("/proc/self/cmdline", 1 << 20);
  if (!commandLine || commandLine->empty()) return {};
  // Arguments in this file are separated by NUL bytes, so c_str() ends at the first one.
  return forProgram(std::string_view(commandLine->c_str()));
}

}  // namespace sorvenix::app
