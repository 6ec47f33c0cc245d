// Reading the sections of an index file (see FileIndexFile.md).
//
// Each section's count is checked against the bytes left in the file before
// anything is allocated for it. Small sections are read at once; the elements
// of the large ones go straight into their buffers in one parallel pass at the
// end (finish), in pieces of a few MiB: copying into fresh memory costs more
// than the file system's part of a read, and it spreads over the processors.
// The buffers' pages are not faulted in beforehand: the reads write every
// byte, so the pages are taken as the reads reach them.
// Everything is read with pread: the file is outside input, and a file that
// shrinks while it is read gives a failed read, never a fault.
//
// A large section may carry a piece check, which the thread that read a
// piece runs right after the read, while the piece's bytes are still in its
// cache: a later pass over the whole section would fetch them from memory
// again. A check may wait for every piece of another section to be read.
//
// Threads: one reader belongs to one thread; finish() uses the compute pool,
// and the piece checks run there, several at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

class IndexFileReader {
 public:
  // Bytes of a read piece. Pieces start at multiples of it from the start
  // of their section, so a piece holds whole elements.
  static constexpr std::int64_t pieceBytes = std::int64_t{2} << 20;

  // Checks elements [first, end) of a section, which are read; false rejects
  // the file. Called once per piece, on any thread of the compute pool.
  using PieceCheck = std::function<bool(std::int64_t first, std::int64_t end)>;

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
  // reads; nullopt as for array(). Sections read this way are numbered 0, 1,
  // ... in the order of these calls.
  template <typename T>
  std::optional<Buffer<T>> buffer() {
    const auto n = count(sizeof(T));
    if (!n) return std::nullopt;
    Buffer<T> b = Buffer<T>::zeroed(*n);
    const std::int64_t bytes = *n * static_cast<std::int64_t>(sizeof(T));
    later(reinterpret_cast<char*>(b.data()), bytes, position_, sizeof(T));
    keep_.push_back(std::make_shared<Buffer<T>>(b));  // shares the storage
    position_ += bytes;
    return b;
  }

  // Runs check on each piece of buffer section `section` after its read;
  // with `after`, not before every piece of that section has been read.
  // Requires: both sections queued; `after` itself checks after nothing.
  void checkPieces(std::size_t section, PieceCheck check, std::optional<std::size_t> after = std::nullopt);

  // Reads the elements of every buffer() so far and runs their piece
  // checks; false when any read failed or any check said no. The reader
  // keeps the buffers' storage mapped until then, also of buffers the caller
  // has dropped.
  bool finish();

 private:
  struct Piece {
    char* into;
    std::int64_t bytes;
    std::int64_t at;
    std::size_t section;
    std::int64_t first;  // the section's elements [first, end) it holds
    std::int64_t end;
  };
  struct Section {
    PieceCheck check;
    std::optional<std::size_t> after;
    std::int64_t pieces = 0;
  };

  // The next section's element count, when it is not negative and its
  // elements fit in the bytes that follow it; moves past the count.
  std::optional<std::int64_t> count(std::int64_t width);
  // Queues a read into the start of a fresh mapping as a new section, cut
  // into pieces that start on page boundaries.
  void later(char* into, std::int64_t bytes, std::int64_t at, std::size_t width);
  // The pieces in the order finish() hands them out: first those of the
  // sections that other sections' checks wait for.
  std::vector<std::size_t> readingOrder() const;

  int fd_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::vector<Piece> pieces_;
  std::vector<Section> sections_;
  std::vector<std::shared_ptr<void>> keep_;
};

}  // namespace sorvenix::core
