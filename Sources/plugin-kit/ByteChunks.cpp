/*
 * Moves bytes through a queue of chunks: append() fills the back one, gather() exposes the unread
 * ranges without copying, and consume() then advances past what was written. Emptied chunks pass
 * through retire() to a spare list that freshChunk() draws on before allocating. size_ must change
 * with every append and consume, since clear() relies on it to empty the queue.
 */
#include "plugin-kit/ByteChunks.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sorvenix::kit {

ByteChunks::Chunk ByteChunks::freshChunk() {
  if (kept_.empty()) return Chunk{std::make_unique_for_overwrite<char[]>(chunkBytes)};
  Chunk chunk = std::move(kept_.back());
  kept_.pop_back();
  return chunk;
}

void ByteChunks::retire(Chunk chunk) {
  // A chunk over the limit is freed here, as the by-value parameter goes out of scope.
  if (kept_.size() >= keptChunks) return;
  chunk.begin = chunk.end = 0;
  kept_.push_back(std::move(chunk));
}

void ByteChunks::append(std::string_view bytes) {
  size_ += bytes.size();
  while (!bytes.empty()) {
    if (chunks_.empty() || chunks_.back().end == chunkBytes) chunks_.push_back(freshChunk());
    Chunk& tail = chunks_.back();
    // Appending 100000 bytes to an empty queue copies 65536 into the first chunk and 34464 into a
    // second.
    const std::size_t n = std::min(bytes.size(), chunkBytes - tail.end);
    std::memcpy(tail.bytes.get() + tail.end, bytes.data(), n);
    tail.end += n;
    bytes.remove_prefix(n);
  }
}

std::size_t ByteChunks::gather(std::span<iovec> into) const {
  std::size_t filled = 0;
  for (const Chunk& chunk : chunks_) {
    if (filled == into.size()) break;
    // A drained tail stays in chunks_, so it must not become a zero-length entry.
    if (chunk.begin == chunk.end) continue;
    into[filled++] = iovec{chunk.bytes.get() + chunk.begin, chunk.end - chunk.begin};
  }
  return filled;
}

void ByteChunks::consume(std::size_t n) {
  size_ -= n;
  while (!chunks_.empty()) {
    Chunk& front = chunks_.front();
    const std::size_t taken = std::min(n, front.end - front.begin);
    front.begin += taken;
    n -= taken;
    if (front.begin < front.end) return;
    if (chunks_.size() == 1) {  // the tail: it takes the next appends from its start
      front.begin = front.end = 0;
      return;
    }
    retire(std::move(front));
    chunks_.pop_front();
  }
}

void ByteChunks::release() {
  chunks_.clear();
  kept_.clear();
  kept_.shrink_to_fit();
  size_ = 0;
}

void ByteChunks::swap(ByteChunks& other) noexcept {
  chunks_.swap(other.chunks_);
  kept_.swap(other.kept_);
  std::swap(size_, other.size_);
}

}  // namespace sorvenix::kit
