// The index's side of romanized spellings: keeping the cache current and
// adding the entries that match a query through a spelling.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "SorvenixCore/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// Lead bytes of the UTF-8 three-byte forms of U+3000...U+9FFF, where every
// Han ideograph the spellings read lies.
bool isHanLeadByte(std::uint8_t b) { return static_cast<std::uint8_t>(b - 0xE3) <= 0xE9 - 0xE3; }

// The position of the first Han lead byte in bytes[from ..< end], or end.
// Most names are ASCII: eight bytes without a high bit are skipped at once.
std::size_t nextHanLeadByte(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
  std::size_t i = from;
  for (; i + 8 <= end; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if ((word & 0x8080808080808080ull) == 0) continue;
    for (std::size_t k = 0; k < 8; ++k) {
      if (isHanLeadByte(bytes[i + k])) return i + k;
    }
  }
  for (; i < end; ++i) {
    if (isHanLeadByte(bytes[i])) return i;
  }
  return end;
}

// A term that spellings can match: two or more bytes, all a-z.
bool isSpellable(std::string_view term) {
  return term.size() >= 2 &&
         std::all_of(term.begin(), term.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

void FileIndex::prepareSpelledNames() {
  lock.assertHeld();
  SpelledNames& cache = spelledNames;
  if (cache.layout != layoutVersion) {
    // A compaction renumbered names and entries: start over.
    cache = SpelledNames();
    cache.layout = layoutVersion;
  }
  const std::int64_t nameTotal = nameCount();
  const std::int64_t entryTotal = count();
  if (cache.namesCovered >= nameTotal && cache.entriesCovered >= entryTotal) return;

  cache.spelled.resize(static_cast<std::size_t>(nameTotal), false);

  // Screen the pool, not name by name: the names are back to back, so one
  // scan finds the next lead byte and the name holding it is looked up.
  const std::int64_t firstName = std::max<std::int64_t>(cache.namesCovered, 1);
  if (firstName < nameTotal) {
    const std::uint8_t* pool = names.data();
    const std::uint32_t* starts = nameStart.data();
    const auto poolEnd = static_cast<std::size_t>(names.count());
    std::size_t at = starts[firstName];
    const std::uint32_t* cursor = starts + firstName;
    const std::uint32_t* startsEnd = starts + nameTotal;
    while ((at = nextHanLeadByte(pool, at, poolEnd)) < poolEnd) {
      // The last name starting at or before `at` holds it.
      cursor = std::upper_bound(cursor, startsEnd, static_cast<std::uint32_t>(at)) - 1;
      const auto id = static_cast<std::uint32_t>(cursor - starts);
      cache.add(static_cast<std::int32_t>(id), internedName(id));
      ++cursor;
      at = cursor < startsEnd ? *cursor : poolEnd;
    }
  }
  cache.namesCovered = nameTotal;

  if (!cache.entries.empty()) {
    const std::uint32_t* ids = nameId.data();
    for (std::int64_t e = std::max<std::int64_t>(cache.entriesCovered, 1); e < entryTotal; ++e) {
      const std::uint32_t name = ids[e];
      if (cache.spelled[name]) cache.entries[static_cast<std::int32_t>(name)].push_back(static_cast<std::int32_t>(e));
    }
  }
  cache.entriesCovered = entryTotal;
}

std::unordered_map<std::uint32_t, MatchTier> FileIndex::spelledTiers(std::string_view term) {
  lock.assertHeld();
  std::unordered_map<std::uint32_t, MatchTier> tiers;
  if (!isSpellable(term)) return tiers;
  prepareSpelledNames();
  for (const auto& [record, atStart] : spelledNames.records(term)) {
    const auto name = static_cast<std::uint32_t>(spelledNames.recordName[static_cast<std::size_t>(record)]);
    if (atStart) {
      tiers[name] = MatchTier::prefix;
    } else {
      tiers.try_emplace(name, MatchTier::infix);
    }
  }
  return tiers;
}

void FileIndex::addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased) {
  lock.assertHeld();
  std::vector<bool> spellable(terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t) spellable[t] = isSpellable(terms[t]);
  if (std::none_of(spellable.begin(), spellable.end(), [](bool b) { return b; })) return;
  prepareSpelledNames();
  const SpelledNames& cache = spelledNames;
  if (cache.recordCount() == 0) return;

  std::vector<std::unordered_map<std::int32_t, bool>> matches(terms.size());
  std::vector<std::int32_t> records;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!spellable[t]) continue;
    matches[t] = cache.records(terms[t]);
    for (const auto& match : matches[t]) records.push_back(match.first);
  }
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());

  std::unordered_set<std::int32_t> added;
  std::string folded;
  for (const std::int32_t record : records) {
    const std::int32_t name = cache.recordName[static_cast<std::size_t>(record)];
    if (added.contains(name)) continue;
    folded.clear();
    fold(internedName(static_cast<std::uint32_t>(name)), folded);

    bool satisfied = true;
    bool allInName = true;
    for (std::size_t t = 0; t < terms.size() && satisfied; ++t) {
      const bool inName = folded.find(terms[t]) != std::string::npos;
      satisfied = inName || matches[t].contains(record);
      allInName = allInName && inName;
    }
    // All in the folded name: the ordinary search has it already.
    if (!satisfied || allInName) continue;
    added.insert(name);

    MatchTier tier = MatchTier::infix;
    const std::string& first = terms.front();
    if (const std::size_t at = folded.find(first); at != std::string::npos) {
      tier = matchTier(folded, at, first.size());
    } else if (const auto found = matches.front().find(record); found != matches.front().end() && found->second) {
      tier = MatchTier::prefix;
    }

    const auto list = cache.entries.find(name);
    if (list == cache.entries.end()) continue;
    for (const std::int32_t id : list->second) {
      if ((flags[id] & deletedFlag) != 0) continue;
      result.ids.push_back(id);
      result.tiers.push_back(rawValue(tier));
      // A spelled match never holds the typed case.
      if (cased) result.caseExact.push_back(false);
    }
  }
}

}  // namespace sorvenix::core
