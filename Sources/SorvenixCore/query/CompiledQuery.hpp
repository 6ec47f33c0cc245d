// CompiledQuery: a Query flattened for matching entry by entry.
//
// Every byte string of the query lies in one byte array and every reference
// is a pair of 32-bit offsets, so the matcher reads a few flat arrays and
// never follows a pointer per literal. Built once per search, then immutable;
// any number of threads may read it.
//
// Path literals (a "/" in the term, or "path:") are decided either by per-entry
// tables that the query search computes once per literal (`path` >= 0, the
// literal copied into `pathLiterals`) or, without a table, on each entry's
// whole path. A table is given to a path literal whose glob is at most 63
// positions long, as long as the tables of the query stay within
// pathTableBudget bytes: queries come from agents and plug-ins too, and a
// long or many-termed one must not make the search allocate without bound.
// Both routes give the same answer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

struct CompiledQuery {
  // A half-open range of 32-bit offsets.
  struct Range {
    std::int32_t lowerBound = 0;
    std::int32_t upperBound = 0;
    std::int32_t count() const { return upperBound - lowerBound; }
    bool isEmpty() const { return upperBound == lowerBound; }
    bool operator==(const Range&) const = default;
  };

  struct Pattern {
    using Kind = Query::Pattern::Kind;  // literal 0, star 1, one 2
    Kind kind = Kind::literal;
    Range bytes;  // the piece's bytes for literal; 0..<0 for star and one
    bool operator==(const Pattern&) const = default;
  };

  struct Literal {
    bool negated = false;
    bool caseSensitive = false;
    bool inPath = false;
    // A non-empty folded text or a glob; without text, kind and extensions decide.
    bool hasText = false;
    Query::Kind kind = Query::Kind::all;
    std::optional<Range> extensions;  // range of extensionRanges
    Range folded;                     // range of bytes
    Range raw;                        // range of bytes; starts where folded ends
    std::optional<Range> glob;        // range of patterns
    std::int32_t path = -1;           // index in pathLiterals, or -1
    bool operator==(const Literal&) const = default;
  };

  // Every byte string of the query, back to back, after one leading 0 byte
  // that no range covers.
  std::vector<std::uint8_t> bytes;
  std::vector<Literal> literals;             // clause after clause
  std::vector<Pattern> patterns;             // glob pieces, literal after literal
  std::vector<Range> extensionRanges;        // one range of bytes per extension
  std::vector<Range> clauses;                // per clause, its range of literals
  std::vector<Query::Literal> pathLiterals;  // literals decided by path tables
  std::optional<Range> primary;              // folded text of Query::primary
  std::vector<Range> caseTerms;              // Query::caseTerms, in order

  // The most bytes the path tables of one query may take (literal tables
  // plus per-entry state and flags); literals beyond it are matched on each
  // entry's path. The first table literal only needs its own literal table
  // within the budget, so ordinary queries keep their table on any index.
  static constexpr std::int64_t pathTableBudget = std::int64_t{64} << 20;

  // The longest path glob, in positions (bytes of literal pieces plus one per
  // wildcard), that gets a table: its positions fit one 64-bit set.
  static constexpr std::int64_t maxPathGlobSize = 63;

  // Bytes the table of one path literal takes on an index of entryCount
  // entries: the substring automaton, (m + 1) x 256 x 4 bytes for a text of m
  // bytes, or 8 bytes of state per entry for a glob; plus one flag byte per
  // entry (and 4 bytes of state for the automaton).
  static std::int64_t pathTableBytes(const Query::Literal& literal, std::int64_t entryCount);

  CompiledQuery() = default;

  // Compiles the query. entryCount, the number of entries the query will be
  // matched on, sizes the path-table budget (0 counts only the parts the
  // query's own text costs). Never fails.
  // Requires: the query's byte strings together stay below 2 GiB (offsets
  // are 32-bit); the entry points for outside queries cap their length.
  explicit CompiledQuery(const Query& query, std::int64_t entryCount = 0);

  // The bytes of a range.
  const std::uint8_t* at(Range r) const { return bytes.data() + r.lowerBound; }

 private:
  Literal compile(const Query::Literal& literal, std::int64_t entryCount, std::int64_t& tableBytes);
  Range append(const std::string& text);
};

}  // namespace sorvenix::core
