#include "plugin-host/TextExtraction/OpenedDocument.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::host {
namespace {

// Where the open file `fd` lies now, as the kernel names it.
std::optional<std::string> openedLocation(int fd) {
  std::string target(4096, '\0');
  const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) == target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace

std::optional<OpenedDocument> OpenedDocument::open(const std::string& path) {
  platform::files::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0) return std::nullopt;
  // A folder on the way that became a link after the caller's checks led
  // the open elsewhere: what was opened is not what was checked.
  if (openedLocation(file.get()) != path) return std::nullopt;
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return std::nullopt;
  std::string name = platform::paths::lastPathComponent(path);
  // Only "/" and names with no folder could give these; a link needs a plain name.
  if (name.empty() || name == "/" || name == "." || name == "..") name = "document";
  return OpenedDocument(std::move(file), std::move(name), S_ISREG(info.st_mode));
}

OpenedDocument::OpenedDocument(platform::files::FileDescriptor file, std::string name, bool regular)
    : file_(std::move(file)), name_(std::move(name)), regular_(regular) {}

OpenedDocument::OpenedDocument(OpenedDocument&& other) noexcept
    : file_(std::move(other.file_)),
      name_(std::move(other.name_)),
      regular_(other.regular_),
      folder_(std::exchange(other.folder_, std::nullopt)) {}

OpenedDocument::~OpenedDocument() {
  if (!folder_) return;
  ::unlink((*folder_ + "/" + name_).c_str());
  ::rmdir(folder_->c_str());
}

std::string OpenedDocument::ownPath() const { return "/proc/self/fd/" + std::to_string(file_.get()); }

std::optional<std::string> OpenedDocument::sharedPath() {
  if (folder_) return *folder_ + "/" + name_;
  const std::optional<std::string> base = platform::paths::privateTemporaryFolder();
  if (!base) return std::nullopt;
  std::string folder = *base + "/text-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
  const std::string target = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(file_.get());
  if (::symlink(target.c_str(), (folder + "/" + name_).c_str()) != 0) {
    ::rmdir(folder.c_str());
    return std::nullopt;
  }
  folder_ = std::move(folder);
  return *folder_ + "/" + name_;
}

}  // namespace sorvenix::host
