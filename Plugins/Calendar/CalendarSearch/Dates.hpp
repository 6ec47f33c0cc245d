// Instants and intervals, the library's time values.
#pragma once

#include <chrono>
#include <cmath>
#include <optional>

namespace sorvenix::calendar {

// An instant. Calendar arithmetic works in whole milliseconds.
using Date = std::chrono::system_clock::time_point;

// The instant `millis` milliseconds after 1970, rounded down to a whole
// millisecond; absent for what no Date holds: a Date counts nanoseconds in
// 64 bits, which reach from the year 1677 to 2262.
inline std::optional<Date> dateFromMilliseconds(double millis) {
  using Milliseconds = std::chrono::duration<double, std::milli>;
  constexpr double earliest = std::chrono::duration_cast<Milliseconds>(Date::duration::min()).count();
  constexpr double latest = std::chrono::duration_cast<Milliseconds>(Date::duration::max()).count();
  const double whole = std::floor(millis);
  // Strictly inside, so that the nanoseconds of the edge cannot round out.
  if (!(whole > earliest && whole < latest)) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(whole))));
}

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
