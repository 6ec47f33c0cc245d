/*
 * Lists folders into a caller's batch and examines single paths. A listing tries the record
 * reader, repeats it when interrupted, and turns to the name-only reader on a permission error.
 * The buffer and mount table stay with the reader from one listing to the next, while the static
 * functions use neither and ask for the current mount table when they meet a folder.
 */
#include "SorvenixCore/scan/DirReader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace sorvenix::core {

namespace dirlisting = platform::dirlisting;

namespace {

constexpr int kAttempts = 5;

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return path;
  if (slash + 1 == path.size()) return path;  // "/" itself
  return path.substr(slash + 1);
}

}  // namespace

DirReader::DirReader() : DirReader(dirlisting::systemCalls()) {}

DirReader::DirReader(const dirlisting::Calls& calls) : DirReader(calls, dirlisting::MountTable::current()) {}

DirReader::DirReader(const dirlisting::Calls& calls, std::shared_ptr<const dirlisting::MountTable> mounts)
    : calls_(&calls), mounts_(std::move(mounts)), buffer_(std::malloc(bufferSize)) {
  if (buffer_ == nullptr) std::abort();
}

DirReader::~DirReader() { free(); }

// The source's buffer becomes null, so its destructor frees nothing and the block has one owner.
DirReader::DirReader(DirReader&& other) noexcept
    : calls_(other.calls_),
      mounts_(std::move(other.mounts_)),
      buffer_(std::exchange(other.buffer_, nullptr)),
      childPath_(std::move(other.childPath_)) {}

DirReader& DirReader::operator=(DirReader&& other) noexcept {
  // Without this test, self-assignment would free the very buffer it then takes over.
  if (this != &other) {
    free();
    calls_ = other.calls_;
    mounts_ = std::move(other.mounts_);
    buffer_ = std::exchange(other.buffer_, nullptr);
    childPath_ = std::move(other.childPath_);
  }
  return *this;
}

void DirReader::free() {
  std::free(buffer_);
  buffer_ = nullptr;
}

std::int32_t DirReader::read(const std::string& path, NameBatch& batch) {
  std::int32_t result = readOnce(path, batch);
  // The first call counts as attempt 1, so at most four more follow. Each one resets the batch, so
  // names from an interrupted listing are not added twice.
  for (int attempt = 1; result == EINTR && attempt < kAttempts; ++attempt) result = readOnce(path, batch);
  if (result == EACCES) result = readNamesOnly(path, batch);
  return result;
}

std::int32_t DirReader::readOnce(const std::string& path, NameBatch& batch) {
  batch.reset();
  const int fd = dirlisting::openFolder(*calls_, path);
  if (fd < 0) return errno;

  // Only folders that hold a mount point need their children's paths.
  const bool hasMounts = mounts_ != nullptr && mounts_->hasUnenteredIn(path);
  const int err = dirlisting::readAll(*calls_, fd, buffer_, bufferSize, [&](std::string_view name, bool isDir) {
    bool isMount = false;
    if (isDir && hasMounts) [[unlikely]] {
      childPath_.assign(path);
      // The root already ends in a slash: "/" and "proc" must give "/proc", since "//proc" would
      // not match by bytes.
      if (childPath_ != "/") childPath_ += '/';
      childPath_ += name;
      isMount = mounts_->isUnentered(childPath_);
    }
    batch.add(name, isDir, isMount);
  });
  // The listing's error is already held in err, so close cannot disturb it through errno.
  close(fd);
  return err;
}

std::int32_t DirReader::readNamesOnly(const std::string& path, NameBatch& batch) {
  batch.reset();
  return dirlisting::readNames(*calls_, path.c_str(),
                               [&](std::string_view name, bool isDir) { batch.add(name, isDir, false); });
}

DirReader::Probe DirReader::probe(const std::string& path) {
  struct stat st {};
  if (const int error = dirlisting::statNoFollow(path, st); error != 0) {
    // Only these two errors prove that nothing is there; any other, such as EACCES, leaves the
    // question open.
    return error == ENOENT || error == ENOTDIR ? Probe::absent() : Probe::unknown();
  }
  const bool isDir = S_ISDIR(st.st_mode);
  return Probe::present(std::string(lastComponent(path)), isDir,
                        isDir && dirlisting::MountTable::current()->isUnentered(path));
}

bool DirReader::isMountPoint(const std::string& path) {
  struct stat st {};
  if (dirlisting::statNoFollow(path, st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return dirlisting::MountTable::current()->isUnentered(path);
}

}  // namespace sorvenix::core
