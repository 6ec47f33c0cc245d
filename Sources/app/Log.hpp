// Progress lines and durations of index mode.
//
// Progress (index loaded, scanned, saved, statistics, the watcher's replay)
// goes to standard error one line at a time; durations are printed the same
// way everywhere. Both functions keep no state and may be called from any
// thread at once.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::app {

// Writes `line` and "\n" to standard error as one write of one buffer
// (retried on EINTR and short writes), so lines from several threads never
// interleave within a line. The bytes are written as they are (UTF-8).
// A failed write is dropped: progress output is never worth an abort.
void log(std::string_view line);

// A duration in seconds as printed: below 1 second the milliseconds with
// "%.2f ms", from 1 second on the seconds with "%.2f s".
std::string formatDuration(double seconds);

// The monotonic clock in seconds, for the durations above.
double uptimeSeconds();

}  // namespace sorvenix::app
