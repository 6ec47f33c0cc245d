// The name tokenizer that application matching and the romanized spellings
// of names share.
//
// A name is a run of characters (grapheme clusters of its NFC form), each
// classed as a lower- or upper-case ASCII letter, an ASCII digit, a Han
// ideograph (first scalar in U+3400...U+4DBF or U+4E00...U+9FFF), another
// letter or number, or a separator; the characters group into words at
// camel-case, script and separator boundaries.
//
// Threads: pure functions, safe on every thread. Each thread keeps its own
// ICU grapheme iterator.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core {

// One character of a name, or (from nameWords()) one word.
struct NameToken {
  // Lower-cased UTF-8 bytes of the character (full Unicode lowercase of the
  // one-character string); for a word, the bytes of all its characters.
  std::string text;
  // The character begins a word. Always false for a separator.
  bool startsWord = false;
  // The character is neither a letter, a digit nor a Han ideograph.
  bool separator = false;
  // The character's UTF-8 (NFC) when it is a Han ideograph; for a word, the
  // han of its first character.
  std::optional<std::string> han;

  bool operator==(const NameToken&) const = default;
};

// One token per character of name, separators included, in order. A name
// that is not valid UTF-8 is decoded with U+FFFD for each bad sequence. An
// empty name gives no tokens.
std::vector<NameToken> nameTokens(std::string_view name);

// The words of a token list, separators dropped: a token that starts a word
// (or the first one kept) opens a word, later ones append their text.
std::vector<NameToken> nameWords(const std::vector<NameToken>& tokens);

}  // namespace sorvenix::core
