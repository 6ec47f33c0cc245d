/*
 * Splits a descriptor's byte stream into lines with one reusable buffer. Each read is appended
 * after the unfinished line left by the previous one, completed lines go to the callback as views
 * into the buffer, and the remainder waits for the next read or is returned at the end.
 */
#include "plugin-kit/ReadLines.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace sorvenix::kit {
namespace {

constexpr std::size_t readSize = 64 * 1024;

// A byte buffer whose unread part is [begin, end); grows without zeroing.
class Buffer {
 public:
  char* data() { return bytes_.get(); }
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }
  std::size_t pending() const { return end_ - begin_; }

  // Room for at least n more bytes after end().
  char* reserveTail(std::size_t n) {
    // Slides the unread bytes to the front before considering a larger block; the ranges may
    // overlap, hence memmove.
    if (begin_ > 0 && capacity_ - end_ < n) {
      std::memmove(bytes_.get(), bytes_.get() + begin_, pending());
      end_ -= begin_;
      begin_ = 0;
    }
    if (capacity_ - end_ < n) {
      // Doubling keeps repeated copying of a long line cheap. With 2 bytes pending in a full-size
      // first block of 65536, the new capacity is max(131072, 65538) = 131072.
      const std::size_t capacity = std::max(capacity_ * 2, end_ + n);
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
      if (end_ > 0) std::memcpy(bigger.get(), bytes_.get(), end_);
      bytes_ = std::move(bigger);
      capacity_ = capacity;
    }
    return bytes_.get() + end_;
  }
  void grow(std::size_t n) { end_ += n; }
  void consumeTo(std::size_t position) { begin_ = position; }
  void clear() { begin_ = end_ = 0; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::string readLines(int fd, const std::function<void(LineBatch lines)>& body, std::size_t maxLineBytes) {
  Buffer buffer;
  std::vector<std::string_view> lines;
  bool skipping = false;  // inside a line that passed maxLineBytes
  for (;;) {
    char* tail = buffer.reserveTail(readSize);
    const ssize_t n = ::read(fd, tail, readSize);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t scanFrom = buffer.end();
    buffer.grow(static_cast<std::size_t>(n));

    char* const data = buffer.data();
    std::size_t lineStart = buffer.begin();
    // Bytes kept from earlier reads hold no line feed, so only new ones are searched: with "cd"
    // pending and "e\n" read, the scan starts at 2 and yields "cde".
    std::size_t scan = scanFrom;
    while (scan < buffer.end()) {
      const void* found = std::memchr(data + scan, '\n', buffer.end() - scan);
      if (found == nullptr) break;
      const std::size_t newline = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      if (skipping) {
        skipping = false;
      } else if (newline - lineStart <= maxLineBytes) {
        lines.emplace_back(data + lineStart, newline - lineStart);
      }
      lineStart = newline + 1;
      scan = lineStart;
    }
    if (!lines.empty()) {
      // Must run before the next reserveTail, which may move or free the bytes these views point
      // to.
      body(LineBatch(lines.data(), lines.size()));
      lines.clear();
    }
    buffer.consumeTo(lineStart);
    // With a limit of 10, 10 pending bytes are kept and 11 start skipping.
    if (skipping || buffer.pending() > maxLineBytes) {
      skipping = true;
      buffer.clear();
    }
  }
  if (skipping || buffer.pending() == 0) return {};
  return std::string(buffer.data() + buffer.begin(), buffer.pending());
}

}  // namespace sorvenix::kit
