// Character-level helpers shared by the full-width mapping and the query
// parser: the walk over grapheme clusters with UTF-16 offsets, the white-space
// test, and the folding of query text. Internal to the query code.
//
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core::querytext {

// One grapheme cluster of a text.
struct Grapheme {
  std::string_view bytes;  // inside the text walked
  std::int64_t at = 0;     // UTF-16 offset of its first unit
  std::int64_t units = 0;  // UTF-16 length
};

// The text itself when it is valid UTF-8, else the text with U+FFFD for each
// bad sequence. `storage` receives the repaired copy when one is needed.
std::string_view validText(std::string_view text, std::string& storage);

// The grapheme clusters of valid UTF-8 text, in order.
// Requires: text is valid UTF-8 (see validText).
std::vector<Grapheme> graphemes(std::string_view text);

// Whether the character is exactly the one ASCII byte c.
inline bool is(std::string_view character, char c) { return character.size() == 1 && character[0] == c; }

// Whether the character is exactly one ASCII letter.
inline bool isASCIILetter(std::string_view character) {
  if (character.size() != 1) return false;
  const char c = character[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The folded bytes of query text: FileIndex::fold, the rule of the names'
// folded forms, so query and name bytes compare directly.
std::string fold(std::string_view text);

// The text in canonical composition (NFC), as UTF-8.
std::string composed(std::string_view text);

}  // namespace sorvenix::core::querytext
