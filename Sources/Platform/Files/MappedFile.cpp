/*
 * Maps the front of a regular file and ties the mapping's life to one object. Moves hand over
 * address and length together and leave the source empty, so each mapping is unmapped once, with
 * the length it was made with.
 */
#include "Platform/Files/MappedFile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace sorvenix::platform::files {

std::optional<MappedFile> MappedFile::open(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<MappedFile> mapped;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::size_t size = std::min(static_cast<std::size_t>(st.st_size), maxBytes);
    // mmap refuses a length of zero, so an empty file, or a maxBytes of 0, becomes an object
    // without a mapping.
    if (size == 0) {
      mapped = MappedFile(nullptr, 0);
    } else if (void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0); data != MAP_FAILED) {
      madvise(data, size, MADV_SEQUENTIAL);
      mapped = MappedFile(data, size);
    }
  }
  // The mapping outlives the descriptor, so it can be closed at once.
  close(fd);
  return mapped;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_) munmap(data_, size_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_) munmap(data_, size_);
}

}  // namespace sorvenix::platform::files
