#include "CalendarPlugin/CalendarSettings.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace sorvenix::calendar {

namespace {

std::optional<std::int64_t> integer(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

CalendarSettings CalendarSettings::from(const kit::StringMap& settings) {
  CalendarSettings out;
  if (const auto found = settings.find("reminders"); found != settings.end()) {
    out.includeReminders = found->second != "false";
  }
  if (const auto found = settings.find("past"); found != settings.end()) {
    // Every negative count reads no events (the range ends before it
    // starts); a huge one would reach past what the calendar can count.
    if (const auto years = integer(found->second)) out.pastYears = std::clamp<std::int64_t>(*years, -1, maxPastYears);
  }
  return out;
}

}  // namespace sorvenix::calendar
