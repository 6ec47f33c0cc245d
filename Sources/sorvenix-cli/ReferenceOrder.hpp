// The reference order: a slow, self-contained statement of the ranking rules
// that the index's fast ordering must reproduce, written for clarity rather
// than speed. The check commands hold the fast search, folder look-up and
// ordering against it and against brute-force scans (Checks.hpp).
//
// Names here are folded names: an entry's stored bytes folded as the index
// folds every name (FileIndex::fold).
//
// Threads: pure functions, except those taking the index, which require the
// caller to hold its lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/SearchResult.hpp"

namespace sorvenix::cli {

// One unit of a name in natural order: a run of decimal digits, or one byte
// that is not a digit.
struct NameToken {
  bool isNumber = false;
  std::string digits;       // number: the run without its leading "0"s (empty when all zeros)
  unsigned char first = 0;  // number: the run's first digit; byte: the byte itself
  friend bool operator==(const NameToken&, const NameToken&) = default;
};

// One result entry prepared for sorting.
struct Row {
  std::int32_t id = 0;
  std::string name;               // the folded name
  std::vector<NameToken> tokens;  // tokens of the name's key
  int tier = 0;                   // 0 exact, 1 prefix, 2 infix, 3 suffix
  int caseMiss = 0;               // 1 when a case-sensitive term is missing from the name as written
  std::optional<double> score;    // the entry's recent-use boost
  int file = 1;                   // 0 for a folder
  bool far = false;               // out of the way and not boosted
};

// The folded bytes of the entry's stored name. Requires: lock held.
std::string referenceFold(const core::FileIndex& index, std::int32_t id);

// The name without its leading ASCII bytes that are neither digits nor
// lower-case letters (a byte of 128 or more ends the skipping); the whole
// name when nothing would remain.
std::string_view key(std::string_view folded);

// Left to right: each non-digit byte one token, each maximal digit run one
// number token.
std::vector<NameToken> tokens(std::string_view bytes);

// Natural order of two folded names with the tokens of their keys: -1 when
// a comes first, 0 when equal, 1 when b comes first. Tokens first (numbers
// by value, a byte against a number by the number's first digit), then the
// shorter token list, then fewer dropped leading bytes, then the bytes.
int compare(std::string_view a, std::span<const NameToken> ta, std::string_view b, std::span<const NameToken> tb);

// The match tier of a folded name for the query's folded primary term:
// 0 without one; at the start, 0 for the whole name or the term followed by
// "." and a tail (at least one byte) without "." and otherwise 1; further in,
// 1 where the key starts, 3 at the end, else 2; not in the name, the tier of
// `spelled` for the name's interned id, else 2.
int tier(std::string_view name, std::uint32_t nameId, const std::optional<std::string>& primary,
         const std::unordered_map<std::uint32_t, core::MatchTier>& spelled);

// Plain byte-substring test; an empty needle is contained everywhere.
bool contains(std::string_view haystack, std::string_view needle);

// 1 when a case-sensitive term is not contained in the stored name decoded
// (U+FFFD for invalid UTF-8) and composed (NFC); else 0, also without terms.
int caseMiss(std::string_view storedName, std::span<const std::string> caseTerms);

// Sorts rows stably: not far first, lower tier, lower caseMiss, a score
// before none and the higher score first, folders first, compare(), id.
void sortRows(std::vector<Row>& rows);

// The ids in reference order for the query (none: no primary term and no
// case terms): rows of referenceFold, key tokens, tier, caseMiss, boost,
// kind and out-of-the-way place, sorted by sortRows. Requires: lock held.
std::vector<std::int32_t> referenceOrder(std::span<const std::int32_t> ids, std::optional<std::string_view> query,
                                         core::FileIndex& index);

}  // namespace sorvenix::cli
