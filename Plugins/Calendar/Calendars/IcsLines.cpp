#include "Calendars/IcsLines.hpp"

#include <algorithm>

namespace sorvenix::calendar::ics {
namespace {

// The physical line at `from`, with its line end, and its length without.
struct Physical {
  std::string_view whole;
  std::size_t bytes = 0;
};

Physical physicalAt(std::string_view text, std::size_t from) {
  const std::size_t feed = text.find('\n', from);
  const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
  Physical line{text.substr(from, end - from), end - from};
  if (feed != std::string_view::npos) --line.bytes;
  if (line.bytes > 0 && line.whole[line.bytes - 1] == '\r') --line.bytes;
  return line;
}

}  // namespace

LongLines withoutLongLines(std::string_view text) {
  LongLines result;
  std::size_t keptUpTo = 0;  // text before it is copied, or needs no copy
  for (std::size_t at = 0; at < text.size();) {
    // One content line: its first physical line and those that continue it.
    const std::size_t start = at;
    Physical line = physicalAt(text, at);
    std::size_t unfolded = line.bytes;
    at += line.whole.size();
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
      line = physicalAt(text, at);
      unfolded += line.bytes - 1;
      at += line.whole.size();
    }
    if (unfolded <= maxContentLineBytes) continue;
    result.kept.append(text.substr(keptUpTo, start - keptUpTo));
    keptUpTo = at;
    ++result.dropped;
    result.longest = std::max(result.longest, unfolded);
  }
  if (result.dropped > 0) result.kept.append(text.substr(keptUpTo));
  return result;
}

}  // namespace sorvenix::calendar::ics
