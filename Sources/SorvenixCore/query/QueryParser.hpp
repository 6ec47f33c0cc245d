// QueryParser: turns query text into clauses of literals and highlight spans.
//
// The text is read by grapheme clusters ("characters"), each with its UTF-16
// offset: tokens are split at white space outside double quotes, terms at
// unquoted "|"; a term may be negated by a leading "!", start with modifier
// words, hold an extension list ("ext:") and wildcards. Input the language
// cannot use degrades instead of failing: an unterminated quote quotes the
// rest, a bar without a literal on one side, an empty extension list and a
// lone "!" are ignored and their spans say so.
//
// A parser is used for one parse; it owns the spans it collects. Parsing is a
// pure computation: separate parsers may run on separate threads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

class QueryParser {
 public:
  // One character of the text: a grapheme cluster.
  struct QueryCharacter {
    std::string_view value;  // its UTF-8 bytes, inside the text being parsed
    bool quoted = false;     // it stood between double quotes
    std::int64_t at = 0;     // UTF-16 offset in the text
    std::int64_t units = 0;  // UTF-16 length
  };

  // A term's literal, or a "|" with the index of its span in `spans`.
  struct Element {
    enum class Kind : std::uint8_t { term, bar };
    Kind kind = Kind::term;
    Query::Literal literal;   // for term
    std::size_t barSpan = 0;  // for bar
  };

  // Spans collected so far; sorted by location at the end of parse.
  std::vector<Query::Span> spans;

  // Parses text that has already been through Query::halfwidthSyntax into
  // clauses, appending the spans to `spans` and sorting them. Never fails;
  // text that is not valid UTF-8 is read with U+FFFD for each bad sequence.
  std::vector<std::vector<Query::Literal>> parse(std::string_view text);

 private:
  // The state of one term while it is parsed.
  struct Term {
    Query::Literal literal;
    bool hasModifier = false;
    std::vector<Query::Span> spans;
    std::vector<std::string> parts{std::string()};  // text between wildcards
    std::vector<Query::Pattern> wildcards;          // one between each two parts
  };

  struct TermResult {
    Query::Literal literal;
    std::optional<Query::Literal> passOn;  // modifiers for the next alternative
  };

  using Characters = std::span<const QueryCharacter>;

  std::vector<std::vector<QueryCharacter>> tokens(std::string_view text);
  std::optional<TermResult> term(Characters chars, const std::optional<Query::Literal>& inherit);
  std::size_t modifiers(Characters chars, std::size_t from, Term& term);
  void extensions(Characters chars, Term& term);
  static std::vector<Query::Pattern> glob(const std::vector<std::string>& parts,
                                          const std::vector<Query::Pattern>& wildcards, bool caseSensitive);
  static Query::Span makeSpan(Characters chars, Query::SpanKind kind);
  std::vector<std::vector<Query::Literal>> group(std::vector<Element>& elements);
};

}  // namespace sorvenix::core
