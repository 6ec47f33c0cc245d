/*
 * Cuts a text so that it fits both a raw byte limit and a limit on its JSON-written size, and
 * reports whether anything was cut.
 */
#include "plugin-kit/protocol/FileMessages.hpp"

#include <algorithm>

#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::kit {

const std::size_t HostTextResult::maxWrittenTextBytes = RPCConnection::defaultLineBytes - 4096;

HostTextResult HostTextResult::cutting(std::string text, std::int64_t maxBytes, std::size_t maxWrittenBytes) {
  namespace unicode = platform::text;
  if (!unicode::isValidUTF8(text)) text = unicode::repairUTF8(text);
  // A negative limit counts as zero; the cast alone would turn it into a huge size.
  std::size_t limit = maxBytes < 0 ? 0 : static_cast<std::size_t>(maxBytes);
  // Written, a byte takes at most six bytes (\u001f): only a longer text
  // needs counting.
  if (std::min(limit, text.size()) * 6 + 2 > maxWrittenBytes) {
    limit = std::min(limit, platform::json::writablePrefix(text, maxWrittenBytes, platform::json::wireOptions));
  }
  if (text.size() <= limit) return {std::move(text), false};
  // Moves the cut back to a grapheme boundary, so the result may be shorter than limit.
  text.resize(unicode::graphemeBoundaryAtOrBelow(text, limit));
  return {std::move(text), true};
}

}  // namespace sorvenix::kit
