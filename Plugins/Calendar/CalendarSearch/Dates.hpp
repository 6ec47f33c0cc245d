// Instants and intervals, the library's time values.
#pragma once

#include <chrono>

namespace sorvenix::calendar {

// An instant. Calendar arithmetic works in whole milliseconds.
using Date = std::chrono::system_clock::time_point;

// The time from start to end; the intervals made here end at the first
// instant of the following period.
struct DateInterval {
    Date start;
    Date end;

    // Both ends included: an occurrence that starts exactly at end counts as
    // inside, so an event at next Monday 00:00 belongs to this week.
    bool contains(Date date) const { return start <= date && date <= end; }

    bool operator==(const DateInterval&) const = default;
};

}  // namespace sorvenix::calendar
