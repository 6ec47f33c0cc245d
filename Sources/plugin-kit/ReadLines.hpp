// readLines: reads a descriptor to its end on the calling thread and hands
// over its bytes line by line.
//
// A line is the bytes before a line feed (0x0A); only the line feed is
// removed (a carriage return before it stays) and empty lines are passed
// like any other. After each read that completes at least one line, body is
// called once with the lines of that read, in order; the views stay valid
// until body returns. At the end of input (a read of no bytes, or a read
// error other than EINTR) the bytes after the last line feed are returned.
//
// With maxLineBytes, a line longer than that is never held whole: once it
// passes the limit its bytes are skipped up to the next line feed and the
// line is left out of every batch (the rest of such a line at the end of
// input is not returned either). Memory then stays within about
// maxLineBytes plus one read, whatever the peer sends.
//
// Threads: runs on the calling thread; body runs there too.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace sorvenix::kit {

using LineBatch = std::span<const std::string_view>;

inline constexpr std::size_t unlimitedLineBytes = std::numeric_limits<std::size_t>::max();

std::string readLines(int fd, const std::function<void(LineBatch lines)>& body,
                      std::size_t maxLineBytes = unlimitedLineBytes);

}  // namespace sorvenix::kit
