// Query: the parsed form of the text a user or an agent types.
//
// A query is a conjunction of clauses; each clause is a disjunction of
// literals; every clause must match and, within a clause, one literal must.
// Besides the clauses a query carries highlight spans that tell a user
// interface which characters acted as operators, modifiers, quotes or
// wildcards and which were ignored. Spans count UTF-16 code units of the
// text, so an editor working in UTF-16 can use them as they are.
//
// The language: blank-separated terms must all match; "|" joins alternatives;
// a leading "!" negates a term; double quotes make characters literal; "*"
// and "?" are wildcards; a "/" in a term matches against the whole path; a
// term may start with modifier words ("ext:", "file:", "folder:", "dir:",
// "path:", "case:", "app:" and plurals). Parsing never fails. The parser
// itself is QueryParser.
//
// Byte strings (folded, raw, extensions, glob pieces) are UTF-8 in
// std::string; they are computed once here so that matching never folds query
// text again.
//
// Threads: a Query is an immutable value; any number of threads may read it.
// Building one touches no shared state except the reserved-word set, which is
// built once, thread-safely.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core {

struct Query {
  // Which entries a literal can match at all.
  enum class Kind : std::uint8_t {
    all = 0,      // files and folders
    files = 1,    // entries that are not folders
    folders = 2,  // folders
    apps = 3,     // installed applications
  };

  // One piece of a glob: a run of text bytes, "*" (zero or more characters)
  // or "?" (exactly one character). A glob never holds an empty literal piece.
  struct Pattern {
    enum class Kind : std::uint8_t { literal = 0, star = 1, one = 2 };
    Kind kind = Kind::literal;
    std::string bytes;  // only for literal

    static Pattern literalOf(std::string bytes) { return {Kind::literal, std::move(bytes)}; }
    static Pattern star() { return {Kind::star, {}}; }
    static Pattern one() { return {Kind::one, {}}; }
    bool operator==(const Pattern&) const = default;
  };

  struct Literal {
    // Matches exactly the entries the same literal without negation does not.
    bool negated = false;
    Kind kind = Kind::all;
    // Name text and glob pieces are compared in exact case.
    bool caseSensitive = false;
    // The text is matched against the whole path instead of the name.
    bool inPath = false;
    // When present, the entry's extension must be one of these (folded, no
    // leading "."); absent means no extension test.
    std::optional<std::vector<std::string>> extensions;
    // The text without wildcards, folded as the index folds names.
    std::string folded;
    // The same text in canonical composition (NFC), case kept.
    std::string raw;
    // Present when the text holds an unquoted wildcard.
    std::optional<std::vector<Pattern>> glob;

    // The bytes every matching name must contain, for narrowing a search by
    // name: empty for a negated or path literal; for a glob, its first
    // longest literal piece (folded); otherwise `folded`, or "." and the
    // extension when the text is empty and the literal asks for exactly one
    // non-empty extension; otherwise empty.
    std::string needle() const;

    bool operator==(const Literal&) const = default;
  };

  enum class SpanKind : std::uint8_t {
    modifier = 0,  // a recognised modifier word with its ":"
    op = 1,        // a negating "!", a "|" between terms, a ";" between extensions
    quote = 2,     // every double quote
    wildcard = 3,  // every unquoted "*" and "?" of a term's text
    ignored = 4,   // an operator or modifier that had no effect
  };

  // A location and length in UTF-16 code units of the query text.
  struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const Range&) const = default;
  };

  struct Span {
    Range range;
    SpanKind kind = SpanKind::modifier;
    bool operator==(const Span&) const = default;
  };

  // Every clause must match; within a clause one literal must. No clause is
  // empty.
  std::vector<std::vector<Literal>> clauses;
  // Highlight spans, ascending by location.
  std::vector<Span> spans;

  Query() = default;

  // Maps full-width syntax with halfwidthSyntax, then parses. Never fails.
  // Text that is not valid UTF-8 is read with U+FFFD for each bad sequence
  // (span offsets then refer to the repaired text).
  explicit Query(std::string_view text);

  // No clauses: the text was empty, blank or held only dropped terms.
  bool isEmpty() const { return clauses.empty(); }

  // Every clause is one literal that the plain-name search can answer: not
  // negated, kind all, not case-sensitive, not a path literal, no extension
  // list, no glob, non-empty folded text. A query with no clauses is plain.
  bool isPlain() const;

  // The literal of the first clause that holds exactly one literal which is
  // not negated, not a path literal, has no glob and has non-empty folded
  // text; matches are graded by it. Absent when no clause qualifies.
  std::optional<Literal> primary() const;

  // In clause order, the raw bytes of each one-literal clause that is not
  // negated, not a path literal, not case-sensitive, has no glob and
  // non-empty folded text, and whose raw bytes differ from its folded bytes.
  // Used to prefer names in the case typed, without filtering.
  std::vector<std::string> caseTerms() const;

  // The ten reserved modifier words. Plug-in keywords must avoid them.
  static const std::set<std::string>& reservedModifiers();

  // The text with the full-width syntax characters outside double quotes
  // mapped to ASCII: U+FF0F to "/" and U+FF5C to "|" always, U+FF01 to "!" at
  // a term start, U+FF1A to ":" right after ASCII letters that began at a
  // term start. Each mapping replaces one UTF-16 unit by one, so span
  // locations stay valid in the text as typed. Invalid UTF-8 is repaired.
  static std::string halfwidthSyntax(std::string_view text);
};

}  // namespace sorvenix::core
