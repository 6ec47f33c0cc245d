// Reading the sections of an index file (see FileIndexFile.md).
//
// Each section's count is checked against the bytes left in the file before
// anything is allocated for it. Small sections are read at once; the elements
// of the large ones go straight into their buffers in one parallel pass at the
// end (finish), in chunks of a few MiB: copying into fresh memory costs more
// than the file system's part of a read, and it spreads over the processors.
// The buffers' pages are not faulted in beforehand: the reads write every
// byte, so the pages are taken as the reads reach them.
// Everything is read with pread: the file is outside input, and a file that
// shrinks while it is read gives a failed read, never a fault.
//
// Threads: one reader belongs to one thread; finish() uses the compute pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

class IndexFileReader {
 public:
  // fileBytes: the size of the file behind fd, which stays open meanwhile.
  IndexFileReader(int fd, std::int64_t fileBytes) : fd_(fd), size_(fileBytes) {}

  // Reads n bytes at offset `at`; false on a read error or a short file.
  bool readAt(void* into, std::int64_t n, std::int64_t at) const;

  void setPosition(std::int64_t position) { position_ = position; }

  // The next section, read now (a std::string or std::vector of its
  // elements), or nullopt when its count is negative or claims more bytes
  // than the file has left.
  template <typename Container>
  std::optional<Container> array() {
    using T = typename Container::value_type;
    const auto n = count(sizeof(T));
    if (!n) return std::nullopt;
    Container c;
    c.resize(static_cast<std::size_t>(*n));
    if (!readAt(c.data(), *n * static_cast<std::int64_t>(sizeof(T)), position_)) return std::nullopt;
    position_ += *n * static_cast<std::int64_t>(sizeof(T));
    return c;
  }

  // The next section as a buffer of the right count whose elements finish()
  // reads; nullopt as for array().
  template <typename T>
  std::optional<Buffer<T>> buffer() {
    const auto n = count(sizeof(T));
    if (!n) return std::nullopt;
    Buffer<T> b = Buffer<T>::zeroed(*n);
    const std::int64_t bytes = *n * static_cast<std::int64_t>(sizeof(T));
    later(reinterpret_cast<char*>(b.data()), bytes, position_);
    keep_.push_back(std::make_shared<Buffer<T>>(b));  // shares the storage
    position_ += bytes;
    return b;
  }

  // Reads the elements of every buffer() so far; false when any read failed.
  // The reader keeps their storage mapped until then, also of buffers the
  // caller has dropped.
  bool finish();

 private:
  struct Piece {
    char* into;
    std::int64_t bytes;
    std::int64_t at;
  };

  // The next section's element count, when it is not negative and its
  // elements fit in the bytes that follow it; moves past the count.
  std::optional<std::int64_t> count(std::int64_t width);
  // Queues a read into the start of a fresh mapping, cut into pieces that
  // start on page boundaries.
  void later(char* into, std::int64_t bytes, std::int64_t at);

  int fd_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::vector<Piece> pieces_;
  std::vector<std::shared_ptr<void>> keep_;
};

}  // namespace sorvenix::core
