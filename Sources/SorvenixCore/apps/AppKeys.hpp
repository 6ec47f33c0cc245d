// AppKeys: the searchable forms of an application name, how a query matches
// them (AppMatch).
//
// The keys of one application are built once from its file name without the
// application suffix (the stem) and its aliases (the names of its desktop
// entry): each name's lower-cased bytes with the word starts marked, the
// readings of names holding Han characters, initials strings, and the byte
// strings the typo test compares with. Matching compares bytes only; no
// string is built per query.
//
// The tokenizer is the one the romanized spellings use (NameTokens.hpp).
//
// Threads: tokens() and words() are pure functions, safe on every thread. A
// built AppKeys is a plain value: any number of threads may match against it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/spelling/NameTokens.hpp"

namespace sorvenix::core {

// How an application matched a query; a lower value is a better match.
enum class AppMatch : std::uint8_t {
  exact = 0,          // the first term is a whole name
  word = 1,           // it occurs at the start of a word of a name
  initials = 2,       // (one term of 2 or more bytes) it is an initials string
  initialsStart = 3,  // (one term of 2 or more bytes) it begins an initials string
  inside = 4,         // (3 or more bytes) it occurs inside a word of a name that is not a reading
  typo = 5,           // (one term of 4 or more ASCII bytes) a near miss of a word (AppKeys::isTypo)
};

constexpr std::uint8_t rawValue(AppMatch match) { return static_cast<std::uint8_t>(match); }

// The match of raw value 0 to 5; nothing for any other value.
constexpr std::optional<AppMatch> appMatch(std::int64_t rawValue) {
  if (rawValue < 0 || rawValue > 5) return std::nullopt;
  return static_cast<AppMatch>(rawValue);
}

struct AppKeys {
  // One character of a name, or (from words()) one word.
  using Token = NameToken;

  // One token per character of name (nameTokens).
  static std::vector<Token> tokens(std::string_view name) { return nameTokens(name); }
  // The words of a token list (nameWords).
  static std::vector<Token> words(const std::vector<Token>& tokens) { return nameWords(tokens); }

  // One name of an application, as bytes.
  struct Name {
    // The name's lower-cased UTF-8, every character of it (separators
    // included); for a reading, the readings of its words joined without
    // separators.
    std::string bytes;
    // One flag per byte of `bytes`: true where a word (for a reading: a
    // word's reading) begins.
    std::vector<bool> starts;
    // A reading of a name holding Han characters.
    bool spelled = false;

    bool operator==(const Name&) const = default;
  };

  std::string path;  // the application's full path
  // Each name once: each source text's own name, followed by its readings.
  std::vector<Name> names;
  // Initials strings (first byte of each word; for names with Han
  // characters also a mixed form with the Latin words whole), each once, each
  // at least 2 bytes, ASCII only.
  std::vector<std::string> initials;
  // What the typo test compares with: each name's bytes, each ASCII word of
  // more than 3 bytes and each reading, in the order they were made (repeats
  // possible). (A field named `words` would hide the function above.)
  std::vector<std::string> wordList;

  AppKeys() = default;

  // The keys of the application at `path` known as `stem` (its file name
  // without the application suffix, NFC) and as each alias, in that order.
  // Empty names and names already seen add nothing.
  AppKeys(std::string path, std::string_view stem, std::span<const std::string> aliases);

  // The readings of a word list: one part per word (the readings of its han,
  // Pinyin::readings, else its own text), every combination in word order
  // and reading order, but at most 8: a word whose options would take the
  // count beyond 8 contributes only its first option.
  static std::vector<std::vector<std::string>> spellings(const std::vector<Token>& words);

  // How well the query terms (folded, in query order) match these keys: the
  // first term decides the case, every further term only has to occur in the
  // same name (in a reading, at a word start). Nothing when there is no first
  // term, it is empty, or it does not match. Never returns typo.
  std::optional<AppMatch> match(std::span<const std::string> terms) const;

  // Whether term, of 4 or more ASCII bytes, is a near miss of the beginning
  // of one of `wordList` whose first byte it shares: an optimal string
  // alignment distance (edits and adjacent transpositions) of at most 1, or 2
  // from 8 bytes on, to that word's prefix of the term's length, or of one
  // byte less or more.
  bool isTypo(std::string_view term) const;

  bool operator==(const AppKeys&) const = default;
};

}  // namespace sorvenix::core
