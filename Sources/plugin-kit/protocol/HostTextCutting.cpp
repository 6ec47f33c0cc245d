#include "plugin-kit/protocol/FileMessages.hpp"

#include "Platform/Text/Text.hpp"

namespace sorvenix::kit {

HostTextResult HostTextResult::cutting(std::string text, std::int64_t maxBytes) {
  namespace unicode = platform::text;
  if (!unicode::isValidUTF8(text)) text = unicode::repairUTF8(text);
  const std::size_t limit = maxBytes < 0 ? 0 : static_cast<std::size_t>(maxBytes);
  if (text.size() <= limit) return {std::move(text), false};
  text.resize(unicode::graphemeBoundaryAtOrBelow(text, limit));
  return {std::move(text), true};
}

}  // namespace sorvenix::kit
