/*
 * Makes private copies of files below a per-user or sandbox folder. Failures become
 * std::system_error carrying the errno value and the path or step concerned, except in removeTree,
 * which reports nothing.
 */
#include "plugin-kit/plugin/FileCopies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/Files/CopyBytes.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::kit::copies {
namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

std::string folder() {
  const char* container = std::getenv("APP_SANDBOX_CONTAINER_ID");
  const char* tmpdir = std::getenv("TMPDIR");
  if (container != nullptr && tmpdir != nullptr && tmpdir[0] == '/') {
    return std::string(tmpdir) + "/sorvenix-copies";
  }
  const auto temporary = platform::paths::privateTemporaryFolder();
  // An errno of 0 would make an exception that says success, so EACCES stands in for it.
  if (!temporary) fail(errno ? errno : EACCES, "private temporary folder");
  return *temporary + "/sorvenix-copies";
}

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

void makeFolder(const std::string& folder) {
  if (const int error = platform::files::makeFolders(folder)) fail(error, folder);
}

void copyFile(const std::string& source, const std::string& destination) {
  platform::files::FileDescriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!from.valid()) fail(errno, source);
  struct stat info {};
  // The check uses the open descriptor, not the path, so the file examined is the very one whose
  // bytes are copied.
  if (fstat(from.get(), &info) != 0) fail(errno, source);
  if (!S_ISREG(info.st_mode)) fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, source);
  // O_EXCL makes an existing destination fail here with EEXIST, so the unlink further down only
  // ever follows a file this call created.
  platform::files::FileDescriptor to(
      ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!to.valid()) fail(errno, destination);
  if (const int error = platform::files::cloneOrCopyBytes(from.get(), to.get()); error != 0) {
    ::unlink(destination.c_str());
    fail(error, source);
  }
}

std::string lastComponent(const std::string& path) {
  std::string_view rest(path);
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  // With trailing slashes gone, "/a/b/" gives "b" and a bare "b" is returned whole; "/" keeps its
  // one slash and gives an empty string.
  const auto slash = rest.rfind('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

}  // namespace sorvenix::kit::copies
