#include "Platform/Json/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace sorvenix::platform::json {

bool NumberText::negativeZero(std::int64_t value, boost::json::string_view last) {
  const bool negative = parts_.empty() ? last.starts_with('-') : parts_.front() == '-';
  parts_.clear();
  return value == 0 && negative;
}

std::optional<double> NumberText::exactDouble(double approximate, boost::json::string_view last) {
  std::string_view text(last.data(), last.size());
  if (!parts_.empty()) {
    parts_.append(last.data(), last.size());
    text = parts_;
  }
  double exact = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exact);
  const bool whole = end == text.data() + text.size();
  const bool negative = text.starts_with('-');
  parts_.clear();
  if (!whole) return approximate;
  if (error == std::errc::result_out_of_range) {
    // Out of range above DBL_MAX or below half the least subnormal, and
    // Boost.JSON's reading, a unit or so in the last place off, says which.
    if (std::abs(approximate) >= 1) return std::nullopt;
    return negative ? -0.0 : 0.0;
  }
  return error == std::errc() ? exact : approximate;
}

}  // namespace sorvenix::platform::json
