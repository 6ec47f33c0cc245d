// Folding for case-insensitive matching: the one fold the index stores and
// the query text is compared in.
//
// Pure ASCII lowers A-Z only; any other text is decoded as UTF-8 (invalid
// sequences become U+FFFD), composed to NFC and lowercased with the full,
// locale-independent mapping. So the folded form of a name is either its own
// bytes with A-Z lowered or a form stored beside it (unicodeFold).
//
// Threads: pure functions; no shared state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::core {

// The folded bytes of text.
std::string fold(std::string_view text);
// Appends the folded bytes of `bytes` to `into`; nothing for empty input.
void fold(std::string_view bytes, std::string& into);
// The folded form to store for a name, or nullopt when the name's folded
// form is its bytes with A-Z lowered (always so for pure ASCII).
std::optional<std::string> unicodeFold(std::string_view name);

}  // namespace sorvenix::core
