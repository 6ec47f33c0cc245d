/*
 * Takes a non-blocking flock on the lock file and, once it is won, records the process id there.
 * The descriptor moves into the returned InstanceLock, so the lock lasts as long as that object. A
 * process that finds the lock taken reads the id instead and reports it as Held.
 */
#include "sorvenixd/InstanceLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace sorvenix::daemon {
namespace {

std::string failure(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The first line of the file, at most a few bytes: the owner's process id.
std::string ownerIn(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return {};
  const std::string owner(text, static_cast<std::size_t>(n));
  // Cut at the first character that is no digit: "4182\n" gives "4182", and a file starting with a
  // letter gives an empty owner.
  return owner.substr(0, owner.find_first_not_of("0123456789"));
}

}  // namespace

std::variant<InstanceLock, InstanceLock::Held, InstanceLock::Failed> InstanceLock::take(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code error;
  // True only when the folder was made just now, so an existing folder keeps its mode. A creation
  // error shows up in the open below.
  if (std::filesystem::create_directories(folder, error)) ::chmod(folder.c_str(), 0700);
  platform::files::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return Failed{failure("cannot open", path)};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Held{ownerIn(fd.get())};
    return Failed{failure("cannot lock", path)};
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Written only under the lock, so a copy that loses leaves the owner's id intact.
  if (::ftruncate(fd.get(), 0) != 0 || ::pwrite(fd.get(), pid.data(), pid.size(), 0) < 0) {
    return Failed{failure("cannot write", path)};
  }
  return InstanceLock(std::move(fd));
}

int InstanceLock::clearOwner() { return ::ftruncate(fd_.get(), 0) == 0 ? 0 : errno; }

}  // namespace sorvenix::daemon
