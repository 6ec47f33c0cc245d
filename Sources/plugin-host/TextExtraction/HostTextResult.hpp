// The text the host hands to a plug-in or an agent, and whether it was cut.
// The record is the protocol's (its JSON form is {"text", "truncated"});
// cutting() is how the host makes one from a text and a byte limit.
#pragma once

#include <cstdint>
#include <string>

namespace sorvenix::host {

struct HostTextResult {
  std::string text;
  bool truncated = false;

  // `text` whole when its UTF-8 length is at most maxBytes; else its longest
  // prefix that ends on a character boundary (an extended grapheme cluster:
  // no partial UTF-8 sequence, no letter without its combining marks, no
  // part of an emoji sequence) and is at most maxBytes long, with truncated
  // true. A negative maxBytes counts as 0. Text that is not well-formed
  // UTF-8 is repaired first (U+FFFD). Thread-safe.
  static HostTextResult cutting(std::string text, std::int64_t maxBytes);
};

}  // namespace sorvenix::host
