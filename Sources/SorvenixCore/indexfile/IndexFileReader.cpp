#include "SorvenixCore/indexfile/IndexFileReader.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Platform/Dispatch/ConcurrentPerform.hpp"

namespace sorvenix::core {

namespace {

// Large enough that a piece's system calls are cheap next to its copy, small
// enough that a 15 MiB names pool spreads over several processors. A
// multiple of the huge-page size, so that pieces do not share huge pages.
constexpr std::int64_t kPieceBytes = std::int64_t{2} << 20;

}  // namespace

bool IndexFileReader::readAt(void* into, std::int64_t n, std::int64_t at) const {
  char* p = static_cast<char*>(into);
  while (n > 0) {
    const ssize_t done = pread(fd_, p, static_cast<std::size_t>(n), at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;  // a read error, or the file shrank
    p += done;
    n -= done;
    at += done;
  }
  return true;
}

std::optional<std::int64_t> IndexFileReader::count(std::int64_t width) {
  std::int64_t n = 0;
  if (size_ - position_ < 8 || !readAt(&n, 8, position_)) return std::nullopt;
  position_ += 8;
  if (n < 0 || n > (size_ - position_) / width) return std::nullopt;
  return n;
}

void IndexFileReader::later(char* into, std::int64_t bytes, std::int64_t at) {
  for (std::int64_t done = 0; done < bytes; done += kPieceBytes) {
    pieces_.push_back(Piece{into + done, std::min(kPieceBytes, bytes - done), at + done});
  }
}

bool IndexFileReader::finish() {
  std::atomic<bool> failed{false};
  platform::concurrentPerform(static_cast<std::int64_t>(pieces_.size()), [&](std::int64_t i) {
    const Piece& piece = pieces_[static_cast<std::size_t>(i)];
    if (failed.load(std::memory_order_relaxed)) return;
    // Not faulted in first: that would clear every page once more before the
    // read overwrites it. The read's own faults take whole huge pages, one
    // per piece, where the buffer asked for them.
    if (!readAt(piece.into, piece.bytes, piece.at)) failed.store(true, std::memory_order_relaxed);
  });
  pieces_.clear();
  keep_.clear();
  return !failed.load();
}

}  // namespace sorvenix::core
