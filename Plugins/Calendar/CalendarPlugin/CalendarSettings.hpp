// The calendar plug-in's two settings, as the host sends them (texts).
#pragma once

#include "plugin-kit/protocol/LifecycleMessages.hpp"

#include <cstdint>

namespace sorvenix::calendar {

struct CalendarSettings {
  // "reminders": false exactly for the text "false".
  bool includeReminders = true;
  // "past": a decimal integer with an optional sign and nothing else,
  // held to -1...maxPastYears (-1 and less read no events at all, 0 reads
  // from now on); 2 for anything else or no value.
  std::int64_t pastYears = 2;

  static constexpr std::int64_t maxPastYears = 100;

  // The settings a map gives; an absent key gives the default, whatever
  // was set before.
  static CalendarSettings from(const kit::StringMap& settings);

  bool operator==(const CalendarSettings&) const = default;
};

}  // namespace sorvenix::calendar
