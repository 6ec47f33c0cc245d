#include "text-helper/Readers/BoundedText.hpp"

#include <algorithm>

namespace sorvenix::readers::detail {
namespace {

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How much of `run` fits after `used` bytes within `limit`: all of it, or
// the bytes to the end of the character that crosses the limit.
std::size_t fitting(std::string_view run, std::size_t used, std::size_t limit) {
  if (used > limit) return 0;
  if (run.size() <= limit - used) return run.size();
  std::size_t end = limit - used + 1;
  while (end < run.size() && isContinuation(run[end])) ++end;
  return end;
}

}  // namespace

void BoundedText::append(std::string_view run) { text_.append(run.substr(0, fitting(run, text_.size(), limit_))); }

void BoundedText::append(std::size_t count, char c) {
  if (full()) return;
  text_.append(std::min(count, limit_ - text_.size() + 1), c);
}

DocumentText BoundedText::finish() && {
  const bool cut = full();
  return {std::move(text_), cut};
}

DocumentText boundedText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return {std::move(text), false};
  text.resize(fitting(text, 0, limit));
  return {std::move(text), true};
}

}  // namespace sorvenix::readers::detail
