// Instants written as local times with their UTC offset, so that expected
// intervals show the clock changes they cross, and calendars in a named
// zone with the en_US locale (whose weeks begin on Sunday).
#pragma once

#include "CalendarSearch/Dates.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace sorvenix::calendar::testing {

// "2024-03-25T00:00+01:00" as an instant.
inline Date instant(const std::string& text) {
  int y, mo, d, h, mi, oh, om;
  char sign;
  if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d%c%d:%d", &y, &mo, &d, &h, &mi, &sign, &oh, &om) != 8 ||
      (sign != '+' && sign != '-'))
    throw std::invalid_argument("bad instant " + text);
  using namespace std::chrono;
  const sys_days day = year(y) / month(static_cast<unsigned>(mo)) / d;
  const minutes offset = (sign == '-' ? -1 : 1) * (hours(oh) + minutes(om));
  return Date(day) + hours(h) + minutes(mi) - offset;
}

inline std::unique_ptr<icu::Calendar> calendarIn(const char* zone) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> c(
      icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale("en_US"), status));
  if (U_FAILURE(status)) throw std::runtime_error("no calendar");
  return c;
}

// UTC, for failure messages.
inline std::string utc(Date date) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(date);
  const sys_days day = floor<days>(seconds);
  const year_month_day ymd(day);
  const hh_mm_ss<std::chrono::seconds> time(seconds - day);
  char out[40];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02ld:%02ldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()));
  return out;
}

}  // namespace sorvenix::calendar::testing

namespace sorvenix::calendar {

inline void PrintTo(const DateInterval& range, std::ostream* os) {
  *os << testing::utc(range.start) << " .. " << testing::utc(range.end);
}

}  // namespace sorvenix::calendar
