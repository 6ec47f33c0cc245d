// A side of the date detector: finds the first expression of a single day
// in a text, in the languages it knows, and the day it names relative to a
// given now. TimeWords asks each side and takes the match that starts first.
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>

#include <cstddef>
#include <optional>
#include <string_view>

namespace sorvenix::calendar {

class DayDetector {
 public:
  struct Match {
    std::size_t begin;  // byte offsets of the expression in the text
    std::size_t end;
    Date date;  // an instant within the day it names
  };

  virtual ~DayDetector() = default;

  // The match that starts first in text, resolved against now in
  // calendar's time zone (calendar is copied, never changed). Absent when
  // the text holds none. Bytes that are not UTF-8 never match.
  // Threads: callable from several threads at once.
  virtual std::optional<Match> firstMatch(std::string_view text, Date now, const icu::Calendar& calendar) const = 0;
};

}  // namespace sorvenix::calendar
