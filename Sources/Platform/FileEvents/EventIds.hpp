// Event ids: every file event, and every moment a caller asks about, gets a
// 64-bit id that names a moment. An id is the real time (CLOCK_REALTIME) in
// nanoseconds since the Unix epoch at which it was handed out, raised by one
// where it would not be above the previous id, so that ids are strictly
// increasing within the process. Ids of different runs compare as the times
// they name, which is what lets a saved id start a history sweep.
//
// Threads: every function may be called from any thread.
#pragma once

#include <cstdint>

namespace sorvenix::platform::fileevents {

using EventId = std::uint64_t;

// Passed as the starting point of a stream: no history, live events only.
inline constexpr EventId sinceNow = UINT64_MAX;

// A fresh id naming the present moment: above every id handed out before in
// this process (events included).
EventId currentEventId();

// The moment an id names, in nanoseconds since the Unix epoch (clamped to the
// range of int64_t).
std::int64_t eventIdMoment(EventId id);

}  // namespace sorvenix::platform::fileevents
