// Match tiers and search results: how every search path grades and reports
// its matches.
//
// MatchTier grades where a term's first occurrence sits in a name; the tier
// numbers are what results carry and what result ordering sorts by. The case
// check tells whether a name holds the terms exactly as typed. SearchResult is
// the form of every result.
//
// Threads: plain values and pure functions; a SearchResult is filled by one
// thread at a time (parallel searches give each thread its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "SorvenixCore/base/SearchLoops.hpp"

namespace sorvenix::core {

// Where the term's first occurrence lies in the name.
enum class MatchTier : std::uint8_t {
  exact = 0,   // the whole name, or the term plus "." and a tail without "."
  prefix = 1,  // starts the name, or starts at its first letter, digit or non-ASCII byte
  infix = 2,   // further in, ending before the name ends
  suffix = 3,  // further in, ending where the name ends
};

constexpr std::uint8_t rawValue(MatchTier tier) { return static_cast<std::uint8_t>(tier); }

// The tier of raw value 0 to 3; nothing for any other byte.
constexpr std::optional<MatchTier> matchTier(std::uint8_t rawValue) {
  if (rawValue > 3) return std::nullopt;
  return static_cast<MatchTier>(rawValue);
}

// The tier rule: the tier of a term of termLength bytes whose first
// occurrence in name begins at offset.
// Requires: offset + termLength <= name.size().
inline MatchTier matchTier(std::string_view name, std::size_t offset, std::size_t termLength) {
  const std::size_t n = termLength;
  const std::size_t size = name.size();
  if (offset == 0) {
    if (n == size) return MatchTier::exact;
    if (n + 1 < size && name[n] == '.' && name.find('.', n + 1) == std::string_view::npos) {
      return MatchTier::exact;
    }
    return MatchTier::prefix;
  }
  for (std::size_t i = 0; i < size; ++i) {
    const auto b = static_cast<unsigned char>(name[i]);
    const bool wordByte = (b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') || b >= 0x80;
    if (!wordByte) continue;
    if (i == offset) return MatchTier::prefix;
    break;
  }
  return offset + n < size ? MatchTier::infix : MatchTier::suffix;
}

// The case check: whether every term occurs as an exact byte substring of the
// name's raw bytes. Names with a stored folded form are checked on their
// composed (NFC) raw bytes, which the caller passes (FileIndex::rawName).
template <typename Terms>
bool holdsEveryCaseTerm(std::string_view rawName, const Terms& terms) {
  for (const auto& term : terms) {
    if (std::string_view(term).size() > rawName.size() || rawName.find(term) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The matches of one search. A result has a tier for every id or none, and a
// case flag for every id or none.
struct SearchResult {
  // Matching entry ids, each once, in the order the search found them.
  std::vector<std::int32_t> ids;
  // MatchTier raw value per id; empty when the search did not grade.
  std::vector<std::uint8_t> tiers;
  // Per id, whether the name holds every case term in exact case; empty when
  // the query has no case terms.
  std::vector<bool> caseExact;

  SearchResult() = default;
  // Those ids, without tiers or case flags.
  explicit SearchResult(std::vector<std::int32_t> ids) : ids(std::move(ids)) {}
};

// The chunks' results one after the other, in chunk order.
inline SearchResult joined(std::vector<PerChunk<SearchResult>>&& slots) {
  if (slots.empty()) return {};
  std::size_t ids = 0;
  std::size_t tiers = 0;
  for (const PerChunk<SearchResult>& slot : slots) {
    ids += slot.value.ids.size();
    tiers += slot.value.tiers.size();
  }
  SearchResult all = std::move(slots.front().value);
  all.ids.reserve(ids);
  all.tiers.reserve(tiers);
  for (std::size_t i = 1; i < slots.size(); ++i) {
    const SearchResult& slot = slots[i].value;
    all.ids.insert(all.ids.end(), slot.ids.begin(), slot.ids.end());
    all.tiers.insert(all.tiers.end(), slot.tiers.begin(), slot.tiers.end());
    all.caseExact.insert(all.caseExact.end(), slot.caseExact.begin(), slot.caseExact.end());
  }
  return all;
}

}  // namespace sorvenix::core
