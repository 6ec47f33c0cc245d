// IndexSnapshot: taking the saved form of an index and writing index.bin.
// The layout is FileIndexFile.md beside this file.
#include "SorvenixCore/indexfile/IndexSnapshot.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Platform/Files/HeldTemporary.hpp"
#include "Platform/Files/WriteErrors.hpp"
#include "SorvenixCore/indexfile/IndexFileFormat.hpp"

namespace sorvenix::core {

static_assert(std::endian::native == std::endian::little, "index.bin is little-endian and written as is");

namespace {

// Buffered writes to a descriptor; remembers the first failure.
class SectionWriter {
 public:
  explicit SectionWriter(int fd) : fd_(fd), buffer_(1 << 20) {}

  void put(const void* data, std::size_t n) {
    if (n == 0) return;  // an empty section's data may be null, which memcpy must not see
    if (n > buffer_.size() - used_) {
      flush();
      if (n >= buffer_.size()) {
        writeAll(data, n);
        return;
      }
    }
    std::memcpy(buffer_.data() + used_, data, n);
    used_ += n;
  }

  template <typename T>
  void section(const T* elements, std::int64_t count) {
    put(&count, sizeof count);
    put(elements, static_cast<std::size_t>(count) * sizeof(T));
  }

  void flush() {
    writeAll(buffer_.data(), used_);
    used_ = 0;
  }

  int error() const { return error_; }

 private:
  void writeAll(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0 && error_ == 0) {
      const ssize_t done = ::write(fd_, p, n);
      if (done < 0) {
        if (errno != EINTR) error_ = errno;
        continue;
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

// The message names the index file, not the temporary one, which is gone;
// a full disk is said as such.
[[noreturn]] void failWrite(int fd, const std::string& temporary, int error, const std::string& what) {
  unlink(temporary.c_str());  // while still held
  close(fd);
  throw std::system_error(platform::files::writeError(error != 0 ? error : EIO), what);
}

}  // namespace

IndexSnapshot::IndexSnapshot(const FileIndex& index)
    : shape_(index.shape()),
      root_(index.root),
      lastEventId_(index.lastEventId),
      historyId_(index.historyId),
      names_(index.names),
      namesBytes_(index.names.count()),
      nameStart_(index.nameStart),
      nameFlags_(index.nameFlags),
      nameCount_(index.nameCount()),
      nameId_(index.nameId),
      parent_(index.parent),
      entryCount_(index.count()),
      flags_(index.flags.begin(), index.flags.end()),
      unicodeFolded_(index.unicodeFolded),
      nameRank_(index.nameRank),
      rankedNames_(std::max<std::int64_t>(std::min<std::int64_t>(index.rankedNames, index.nameRank.count()), 0)) {
  index.lock.assertReadable();
  // The map keeps its keys in ascending order, which makes saves byte-stable.
  foldedKeys_.reserve(static_cast<std::size_t>(index.unicodeFoldedAt.size()));
  foldedValues_.reserve(static_cast<std::size_t>(index.unicodeFoldedAt.size()));
  for (const FoldedFormMap::Element& e : index.unicodeFoldedAt) {
    foldedKeys_.push_back(e.id);
    foldedValues_.push_back(e.value);
  }
}

void IndexSnapshot::write(const std::string& path) const {
  const std::filesystem::path destination(path);
  if (destination.has_parent_path()) std::filesystem::create_directories(destination.parent_path());

  // Left by saves that were killed part-way; their writers' locks are gone.
  platform::files::removeStaleTemporaries(path);
  platform::files::HeldTemporary held;
  if (const int error = platform::files::makeHeldTemporary(path, held); error != 0) {
    throw std::system_error(platform::files::writeError(error), "cannot create a temporary file beside " + path);
  }
  const int fd = held.fd;
  const std::string& temporary = held.path;
  SectionWriter out(fd);
  char header[indexfile::headerBytes] = {};
  std::memcpy(header, indexfile::magic, sizeof indexfile::magic);
  std::memcpy(header + 8, &lastEventId_, sizeof lastEventId_);
  out.put(header, sizeof header);

  out.section(root_.data(), static_cast<std::int64_t>(root_.size()));
  out.section(names_.data(), namesBytes_);
  out.section(nameStart_.data(), nameCount_);
  out.section(nameFlags_.data(), nameCount_);
  out.section(nameId_.data(), entryCount_);
  out.section(parent_.data(), entryCount_);
  out.section(flags_.data(), entryCount_);
  out.section(unicodeFolded_.data(), static_cast<std::int64_t>(unicodeFolded_.size()));
  out.section(foldedKeys_.data(), static_cast<std::int64_t>(foldedKeys_.size()));
  out.section(foldedValues_.data(), static_cast<std::int64_t>(foldedValues_.size()));
  out.section(historyId_.data(), static_cast<std::int64_t>(historyId_.size()));
  out.section(nameRank_.data(), rankedNames_);
  out.section(&indexfile::nameOrderMark, 1);
  out.flush();

  if (out.error() != 0) failWrite(fd, temporary, out.error(), "cannot write the index file " + path);
  if (fsync(fd) != 0) failWrite(fd, temporary, errno, "cannot flush the index file " + path);
  // Held until renamed: unheld, the temporary would pass for one a killed
  // save left behind.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    failWrite(fd, temporary, errno, "cannot replace the index file " + path);
  }
  close(fd);  // the bytes reached the disk with fsync; nothing is left to report

  // The rename itself must reach the disk for the new file to survive a crash.
  const std::string folder = destination.has_parent_path() ? destination.parent_path().string() : ".";
  const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
}

}  // namespace sorvenix::core
