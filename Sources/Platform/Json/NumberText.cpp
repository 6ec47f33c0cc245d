#include "Platform/Json/NumberText.hpp"

#include <charconv>
#include <string_view>

namespace sorvenix::platform::json {

bool NumberText::negativeZero(std::int64_t value, boost::json::string_view last) {
  const bool negative = parts_.empty() ? last.starts_with('-') : parts_.front() == '-';
  parts_.clear();
  return value == 0 && negative;
}

double NumberText::exactDouble(double approximate, boost::json::string_view last) {
  std::string_view text(last.data(), last.size());
  if (!parts_.empty()) {
    parts_.append(last.data(), last.size());
    text = parts_;
  }
  double exact = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exact);
  const bool whole = error == std::errc() && end == text.data() + text.size();
  parts_.clear();
  return whole ? exact : approximate;
}

}  // namespace sorvenix::platform::json
