#include "SorvenixCore/indexfile/IndexFileReader.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <numeric>

#include "Platform/Dispatch/ConcurrentPerform.hpp"

namespace sorvenix::core {

// Large enough that a piece's system calls are cheap next to its copy, small
// enough that a 15 MiB names pool spreads over several processors. A
// multiple of the huge-page size, so that pieces do not share huge pages.
static_assert(IndexFileReader::pieceBytes % (std::int64_t{2} << 20) == 0);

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

void IndexFileReader::later(char* into, std::int64_t bytes, std::int64_t at, std::size_t width) {
  const std::size_t section = sections_.size();
  Section& added = sections_.emplace_back();
  const auto w = static_cast<std::int64_t>(width);
  for (std::int64_t done = 0; done < bytes; done += pieceBytes) {
    const std::int64_t n = std::min(pieceBytes, bytes - done);
    pieces_.push_back(Piece{into + done, n, at + done, section, done / w, (done + n) / w});
    ++added.pieces;
  }
}

void IndexFileReader::checkPieces(std::size_t section, PieceCheck check, std::optional<std::size_t> after) {
  assert(section < sections_.size() && (!after || (*after < sections_.size() && !sections_[*after].after)));
  sections_[section].check = std::move(check);
  sections_[section].after = after;
}

std::vector<std::size_t> IndexFileReader::readingOrder() const {
  std::vector<bool> awaited(sections_.size(), false);
  for (const Section& s : sections_) {
    if (s.after) awaited[*s.after] = true;
  }
  std::vector<std::size_t> order(pieces_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_partition(order.begin(), order.end(), [&](std::size_t p) { return awaited[pieces_[p].section]; });
  return order;
}

bool IndexFileReader::finish() {
  // Pieces are handed out in this order, so every piece a check waits for
  // went to a thread that is reading it already: the waits end.
  const std::vector<std::size_t> order = readingOrder();
  auto unread = std::make_unique<std::atomic<std::int64_t>[]>(sections_.size());
  for (std::size_t s = 0; s < sections_.size(); ++s) unread[s].store(sections_[s].pieces);
  std::atomic<bool> failed{false};
  platform::concurrentPerform(static_cast<std::int64_t>(order.size()), [&](std::int64_t i) {
    const Piece& piece = pieces_[order[static_cast<std::size_t>(i)]];
    const Section& section = sections_[piece.section];
    // Not faulted in first: that would clear every page once more before the
    // read overwrites it. The read's own faults take whole huge pages, one
    // per piece, where the buffer asked for them.
    bool sound = !failed.load(std::memory_order_relaxed) && readAt(piece.into, piece.bytes, piece.at);
    if (sound && section.check) {
      if (section.after) {
        std::atomic<std::int64_t>& awaited = unread[*section.after];
        for (std::int64_t left; (left = awaited.load(std::memory_order_acquire)) != 0;) awaited.wait(left);
      }
      sound = !failed.load(std::memory_order_relaxed) && section.check(piece.first, piece.end);
    }
    if (!sound) failed.store(true, std::memory_order_relaxed);
    // Also after a failure, so that no check waits for ever.
    if (unread[piece.section].fetch_sub(1, std::memory_order_acq_rel) == 1) unread[piece.section].notify_all();
  });
  pieces_.clear();
  sections_.clear();
  keep_.clear();
  return !failed.load();
}

}  // namespace sorvenix::core
