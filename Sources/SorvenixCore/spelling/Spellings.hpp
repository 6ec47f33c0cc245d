// Spellings: keeping an index's romanized spellings of Han names
// (SpelledNames) current as names and entries are appended, and answering
// query terms from them.
//
// Ownership: the index owns the SpelledNames and passes it in with a view of
// its arrays (EntryView) on each call; the cache keeps name and entry ids
// only, stamped with the layout they belong to.
//
// Threads: callers hold the index lock for every call: alone for the calls
// that change the cache, shared or alone for the others (isCurrent,
// addSpelledMatches), which only read it. The passes over names and entries
// run on the compute pool and end before the call returns.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/spelling/SpelledNames.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core::spellings {

// The names half of keeping the cache current: rebuilt from scratch when the
// layout changed, otherwise extended over the names appended since the last
// call. Only names holding a byte 0xE3...0xE9 (the UTF-8 lead bytes of
// U+3000...U+9FFF) that pass mayHoldHan (HanScreen.hpp) are decoded and
// spelled; the pool is screened on the compute pool.
void spellNewNames(SpelledNames& cache, const EntryView& entries);

// The entries half: files the entries appended since the last call under
// their spelled names (a pass over those entries on the compute pool), so
// cache.entries is complete. Nothing to pass over while the index has no
// spelled names. Requires: spellNewNames() called since the last change of
// the index.
void fileSpelledEntries(SpelledNames& cache, const EntryView& entries);

// Whether spellNewNames and fileSpelledEntries would change nothing.
bool isCurrent(const SpelledNames& cache, const EntryView& entries);

// Name id -> prefix or infix for the names that match term through a
// spelling (prefix when a match begins at the start of a spelling). Empty
// unless term has at least two bytes, all a-z. Spells new names first.
std::unordered_map<std::uint32_t, MatchTier> spelledTiers(SpelledNames& cache, const EntryView& entries,
                                                          std::string_view term);

// Appends to result the live entries whose names match every term (folded
// query terms, in query order), at least one of them only through a
// spelling, and not all of them in the folded name itself (the ordinary
// search finds those). Each gets a tier from the first term, and a false
// case flag when `cased`. Ids come grouped by name, in ascending record
// order, entries of a name ascending. Nothing happens unless some term has
// at least two bytes, all a-z. Requires: result has tiers for all its ids,
// and case flags for all of them when `cased`; the cache current
// (isCurrent: debug builds assert).
void addSpelledMatches(const SpelledNames& cache, const EntryView& entries, SearchResult& result,
                       std::span<const std::string> terms, bool cased);

}  // namespace sorvenix::core::spellings
