// ByteChunks: bytes waiting to be written, in order, held in fixed-size
// chunks. Appending never moves what is already held, so a queue that grows
// to megabytes while the peer reads slowly costs no reallocation and no
// copy of itself; the front is handed to writev as it is. Chunks emptied by
// consume() are kept for the next bytes, up to keptChunks, so steady
// traffic reuses memory that is already mapped (and likely in cache).
//
// Threads: none of its own; the owner serialises access.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace sorvenix::kit {

class ByteChunks {
 public:
  static constexpr std::size_t chunkBytes = 64u << 10;
  static constexpr std::size_t keptChunks = 8;

  ByteChunks() = default;
  ByteChunks(ByteChunks&&) noexcept = default;
  ByteChunks& operator=(ByteChunks&&) noexcept = default;

  // Bytes held (not counting kept empty chunks).
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Appends a copy of bytes after everything held.
  void append(std::string_view bytes);

  // Fills into with the held bytes from the front, one entry per chunk, as
  // many as fit; returns how many entries it filled. They stay valid until
  // the next call that changes the object.
  std::size_t gather(std::span<iovec> into) const;

  // Removes the first n bytes. Requires: n <= size().
  void consume(std::size_t n);

  // Drops every byte held; emptied chunks are kept as consume() keeps them.
  void clear() { consume(size_); }

  // Drops every byte and every kept chunk.
  void release();

  // Exchanges contents and kept chunks.
  void swap(ByteChunks& other) noexcept;

 private:
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t begin = 0;  // first byte not yet consumed
    std::size_t end = 0;    // one past the last byte appended
  };

  Chunk freshChunk();
  void retire(Chunk chunk);

  std::deque<Chunk> chunks_;  // the back one takes appends
  std::vector<Chunk> kept_;   // empty, ready for reuse
  std::size_t size_ = 0;
};

}  // namespace sorvenix::kit
