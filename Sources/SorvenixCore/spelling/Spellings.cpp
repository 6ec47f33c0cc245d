// Keeping romanized spellings current and adding the entries that match a
// query through a spelling.
#include "SorvenixCore/spelling/Spellings.hpp"

#include <algorithm>
#include <cassert>
#include <unordered_set>
#include <vector>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/Fold.hpp"
#include "SorvenixCore/base/NameBits.hpp"
#include "SorvenixCore/base/SearchLoops.hpp"
#include "SorvenixCore/spelling/HanScreen.hpp"

namespace sorvenix::core::spellings {

namespace {

// The entry ids in [from, to) whose names are spelled, ascending, found in
// parallel chunks.
std::vector<std::int32_t> spelledEntries(const NameBits& spelled, const std::uint32_t* nameOf, std::int64_t from,
                                         std::int64_t to) {
  // Bits are tested through one raw word pointer, and each chunk pushes into its own vector, so
  // the threads share nothing they write.
  const std::int64_t n = to - from;
  const std::int64_t chunks = entryChunkCount(n, platform::activeProcessorCount());
  std::vector<PerChunk<std::vector<std::int32_t>>> found(static_cast<std::size_t>(chunks));
  platform::concurrentPerform(chunks, [&](std::int64_t a) {
    auto& out = found[static_cast<std::size_t>(a)].value;
    const std::uint64_t* const words = spelled.words();
    // Chunk a ends exactly where chunk a + 1 begins, so no entry is missed or seen twice: with n =
    // 10 and 3 chunks the offsets are 0-3, 3-6 and 6-10. The 128-bit product keeps (a + 1) * n
    // from overflowing before the division.
    const std::int64_t end = from + static_cast<std::int64_t>(static_cast<__int128>(a + 1) * n / chunks);
    for (std::int64_t e = from + static_cast<std::int64_t>(static_cast<__int128>(a) * n / chunks); e < end; ++e) {
      if (NameBits::test(words, nameOf[e])) out.push_back(static_cast<std::int32_t>(e));
    }
  });
  std::vector<std::int32_t> ids;
  // Joining the parts in chunk order, not in order of completion, is what makes the ids ascend.
  for (const auto& part : found) ids.insert(ids.end(), part.value.begin(), part.value.end());
  return ids;
}

// A term that spellings can match: two or more bytes, all a-z.
bool isSpellable(std::string_view term) {
  return term.size() >= 2 && std::all_of(term.begin(), term.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

void spellNewNames(SpelledNames& cache, const EntryView& entries) {
  if (!cache.layout.fits(entries.layoutVersion)) {
    // A compaction renumbered names and entries: start over.
    cache = SpelledNames();
    // The stamp must come after the reset, which replaces the old stamp along with the rest of the
    // cache.
    cache.layout.renew(entries.layoutVersion);
  }
  const NameView& view = entries.names;
  const std::int64_t nameTotal = view.nameCount();
  // The lower bound of 1 keeps name 0 out of the spelling pass, whatever the covered count says.
  const std::int64_t firstName = std::max<std::int64_t>(cache.namesCovered, 1);
  if (firstName < nameTotal) {
    for (const std::uint32_t id : namesToSpell(view.base, view.end, view.starts, firstName)) {
      cache.add(static_cast<std::int32_t>(id), view.name(id));
    }
  }
  // Moves on even when no name was spelled, so the same names are not screened again and isCurrent
  // can hold.
  cache.namesCovered = nameTotal;
}

void fileSpelledEntries(SpelledNames& cache, const EntryView& entries) {
  const std::int64_t entryTotal = entries.count();
  const std::int64_t firstEntry = std::max<std::int64_t>(cache.entriesCovered, 1);
  // Without spelled names there is nothing to file, yet the covered count below still advances
  // past these entries.
  if (!cache.entries.empty() && firstEntry < entryTotal) {
    NameBits spelled(entries.names.nameCount());
    for (const auto& named : cache.entries) spelled.set(static_cast<std::uint32_t>(named.first));
    const std::uint32_t* ids = entries.names.ids.data();
    // The ids arrive ascending and lie after those filed before, so appending keeps every name's
    // list sorted. A bit is set only for a key of cache.entries, so the subscript finds a list and
    // adds no key.
    for (const std::int32_t e : spelledEntries(spelled, ids, firstEntry, entryTotal)) {
      cache.entries[static_cast<std::int32_t>(ids[e])].push_back(e);
    }
  }
  cache.entriesCovered = entryTotal;
}

std::unordered_map<std::uint32_t, MatchTier> spelledTiers(SpelledNames& cache, const EntryView& entries,
                                                          std::string_view term) {
  std::unordered_map<std::uint32_t, MatchTier> tiers;
  if (!isSpellable(term)) return tiers;
  spellNewNames(cache, entries);
  for (const auto& [record, atStart] : cache.records(term)) {
    const auto name = static_cast<std::uint32_t>(cache.recordName[static_cast<std::size_t>(record)]);
    if (atStart) {
      // One name can have several matching records, visited in any order. Prefix overwrites an
      // infix already stored, while try_emplace below leaves a stored prefix alone, so the better
      // tier wins either way.
      tiers[name] = MatchTier::prefix;
    } else {
      tiers.try_emplace(name, MatchTier::infix);
    }
  }
  return tiers;
}

bool isCurrent(const SpelledNames& cache, const EntryView& entries) {
  return cache.layout.fits(entries.layoutVersion) && cache.namesCovered == entries.names.nameCount() &&
         cache.entriesCovered == entries.count();
}

void addSpelledMatches(const SpelledNames& cache, const EntryView& entries, SearchResult& result,
                       std::span<const std::string> terms, bool cased) {
  assert(isCurrent(cache, entries) && "romanized spellings not brought up to date");
  std::vector<bool> spellable(terms.size());
  for (std::size_t t = 0; t < terms.size(); ++t) spellable[t] = isSpellable(terms[t]);
  // An empty term list also returns here, which makes terms.front() valid further down.
  if (std::none_of(spellable.begin(), spellable.end(), [](bool b) { return b; })) return;
  if (cache.recordCount() == 0) return;

  // Indexed like terms. A term that is not spellable keeps an empty map, so only the folded name
  // can satisfy it.
  std::vector<std::unordered_map<std::int32_t, bool>> matches(terms.size());
  std::vector<std::int32_t> records;
  for (std::size_t t = 0; t < terms.size(); ++t) {
    if (!spellable[t]) continue;
    matches[t] = cache.records(terms[t]);
    for (const auto& match : matches[t]) records.push_back(match.first);
  }
  if (records.empty()) return;
  // Hash map order is arbitrary, and a record matching two terms was pushed twice. Sorting fixes
  // the order of the results and brings duplicates together for removal.
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());

  std::unordered_set<std::int32_t> added;
  std::string folded;
  for (const std::int32_t record : records) {
    const std::int32_t name = cache.recordName[static_cast<std::size_t>(record)];
    // A name with several records is added at most once, through the first record that passes; a
    // record that fails leaves the name open for its later ones.
    if (added.contains(name)) continue;
    folded.clear();
    fold(entries.names.name(static_cast<std::uint32_t>(name)), folded);

    bool satisfied = true;
    bool allInName = true;
    for (std::size_t t = 0; t < terms.size() && satisfied; ++t) {
      const bool inName = folded.find(terms[t]) != std::string::npos;
      // Spelled terms must all match this same record. If one term matches only record 4 and
      // another only record 7 of the same name, neither record passes.
      satisfied = inName || matches[t].contains(record);
      allInName = allInName && inName;
    }
    // All in the folded name: the ordinary search has it already.
    if (!satisfied || allInName) continue;
    added.insert(name);

    MatchTier tier = MatchTier::infix;
    const std::string& first = terms.front();
    if (const std::size_t at = folded.find(first); at != std::string::npos) {
      // Where the folded name holds the first term, its place there sets the tier, even if the
      // spelling would give a prefix.
      tier = matchTier(folded, at, first.size());
    } else if (const auto found = matches.front().find(record); found != matches.front().end() && found->second) {
      tier = MatchTier::prefix;
    }

    // Looked up with find because the cache is const here and a subscript could insert.
    const auto list = cache.entries.find(name);
    if (list == cache.entries.end()) continue;
    for (const std::int32_t id : list->second) {
      // Lists are only appended to between layouts, so entries deleted after filing are still in
      // them.
      if ((entries.names.flags[id] & deletedFlag) != 0) continue;
      result.ids.push_back(id);
      result.tiers.push_back(rawValue(tier));
      // A spelled match never holds the typed case.
      if (cased) result.caseExact.push_back(false);
    }
  }
}

}  // namespace sorvenix::core::spellings
