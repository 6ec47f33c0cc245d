// The text search: plain word queries answered by a parallel scan of the
// names pool for their longest word, every name found graded once; names
// with a stored folded form are tested on it afterwards; then the graded
// names become entry ids: through the entries of each name when the names
// found hold few entries, else in one pass over all entries.

#include <algorithm>
#include <bit>
#include <numeric>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/MatchedNames.hpp"
#include "SorvenixCore/base/NameBits.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/base/SearchLoops.hpp"

namespace sorvenix::core {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The words of a plain query in the roles the scan gives them.
struct PlainTerms {
  std::vector<std::string> terms;      // folded, in query order
  std::vector<std::string> caseTerms;  // raw, where folding changed them
  std::string_view scan;               // the longest, the first of equally long ones
  std::vector<std::string_view> rest;  // the others, longest first
  std::string_view tier;               // the first typed: matches are graded by it
  bool scanIsTier = false;             // the scan's occurrence grades the name

  explicit PlainTerms(const Query& query) : caseTerms(query.caseTerms()) {
    for (const auto& clause : query.clauses) terms.push_back(clause.front().folded);
    if (terms.empty()) return;
    std::vector<std::string_view> order(terms.begin(), terms.end());
    std::stable_sort(order.begin(), order.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    scan = order.front();
    rest.assign(order.begin() + 1, order.end());
    tier = terms.front();
    scanIsTier = scan == tier;
  }
};

}  // namespace

SearchResult FileIndex::search(std::string_view text, const std::function<bool()>& isCancelled) {
  lock.assertHeld();
  const Query query(text);
  if (!query.isPlain()) return search(query, isCancelled);
  const PlainTerms t(query);
  if (t.terms.empty()) return {};
  // Names hold no 0 byte; in the pool it ends a name, and a term holding one
  // would be found across two names.
  if (std::any_of(t.terms.begin(), t.terms.end(),
                  [](const std::string& term) { return term.find('\0') != std::string::npos; })) {
    return {};
  }
  const bool cased = !t.caseTerms.empty();

  const std::uint8_t* pool = names.data();
  const std::int64_t poolBytes = names.count();
  const std::span<const std::uint32_t> starts = nameStart.span();
  const std::int64_t lastName = nameCount() - 1;
  const std::uint8_t* nameBits = nameFlags.data();
  const std::vector<std::int64_t> bounds = poolChunkBoundaries(pool, poolBytes, platform::activeProcessorCount());
  MatchedNames matched(nameCount(), static_cast<std::int64_t>(bounds.size()) - 1);

  // Per name holding the scan term; c is the term's first occurrence.
  scanNamesPoolInChunks(bytesOf(t.scan), pool, poolBytes, starts, bounds, isCancelled,
                        [&](std::int64_t j, std::int64_t c, std::int64_t chunk) {
    // The root path, and names the Unicode pass grades on their folded form.
    if (j == 0 || (nameBits[j] & unicodeFlag)) return;
    const std::int64_t start = starts[static_cast<std::size_t>(j)];
    const std::int64_t end = j < lastName ? starts[static_cast<std::size_t>(j + 1)] - 1 : poolBytes - 1;
    for (const std::string_view term : t.rest) {
      if (!findInPool(bytesOf(term), pool, start, end, end)) return;
    }
    std::int64_t at = c;
    if (!t.scanIsTier) at = findInPool(bytesOf(t.tier), pool, start, end, end).value_or(c);
    const std::string_view name(reinterpret_cast<const char*>(pool) + start, static_cast<std::size_t>(end - start));
    matched.add(chunk, static_cast<std::uint32_t>(j),
                rawValue(matchTier(name, static_cast<std::size_t>(at - start), t.tier.size())),
                cased && holdsEveryCaseTerm(name, t.caseTerms));
  });

  // Names with a stored folded form: every term must occur in it as it is.
  for (const FoldedFormMap::Element& element : unicodeFoldedAt) {
    const std::string_view folded(reinterpret_cast<const char*>(unicodeFolded.data()) +
                                      FoldedFormMap::offsetOf(element.value),
                                  static_cast<std::size_t>(FoldedFormMap::lengthOf(element.value)));
    const bool all = std::all_of(t.terms.begin(), t.terms.end(),
                                 [&](const std::string& term) { return folded.find(term) != std::string_view::npos; });
    if (!all) continue;
    const auto j = static_cast<std::uint32_t>(element.id);
    bool caseExact = false;
    if (cased) caseExact = holdsEveryCaseTerm(platform::text::nfc(internedName(j)), t.caseTerms);
    matched.addLater(j, rawValue(matchTier(folded, folded.find(t.tier), t.tier.size())), caseExact);
  }

  if (cancelled(isCancelled)) return {};
  matched.finish();
  if (++plainSearches >= 2 && !entriesByName.serves(layoutVersion, count())) {
    entriesByName.build(nameId.span(), nameCount(), layoutVersion);
  }
  std::optional<SearchResult> fromNames = entriesOfNames(matched, cased, isCancelled);
  SearchResult result = fromNames ? std::move(*fromNames) : entries(matched, cased, true, isCancelled);
  matched.release();
  if (!cancelled(isCancelled)) addSpelledMatches(result, t.terms, cased);
  return result;
}

SearchResult FileIndex::entries(const MatchedNames& matched, bool cased, bool tiered,
                                const std::function<bool()>& isCancelled) const {
  const std::int64_t n = count();
  const std::int64_t chunks = entryChunkCount(n, platform::activeProcessorCount());
  std::vector<PerChunk<SearchResult>> slots(static_cast<std::size_t>(chunks));
  const std::uint32_t* nameOf = nameId.data();
  const std::uint8_t* entryFlags = flags.data();
  const MatchedNames::Lookup grades = matched.lookup();

  platform::concurrentPerform(chunks, [&](std::int64_t a) {
    SearchResult& out = slots[static_cast<std::size_t>(a)].value;
    const MatchedNames::Lookup chunkGrades = grades;  // a local copy stays in registers
    const std::int64_t end = chunkEnd(a, n, chunks);
    for (std::int64_t e = chunkStart(a, n, chunks); e < end; ++e) {
      if (pollsAt(e) && cancelled(isCancelled)) return;
      const std::uint32_t name = nameOf[e];
      const std::uint8_t t = chunkGrades.tier(name);
      if (t == MatchedNames::noMatch || (entryFlags[e] & deletedFlag)) continue;
      out.ids.push_back(static_cast<std::int32_t>(e));
      if (tiered) out.tiers.push_back(t);
      if (cased) out.caseExact.push_back(chunkGrades.caseExact(name));
    }
  });
  return joined(std::move(slots));
}

std::optional<SearchResult> FileIndex::entriesOfNames(const MatchedNames& matched, bool cased,
                                                     const std::function<bool()>& isCancelled) const {
  const std::int64_t n = count();
  if (!entriesByName.serves(layoutVersion, n)) return std::nullopt;
  const MatchedNames::Lookup grades = matched.lookup();
  const std::int64_t coveredNames = entriesByName.coveredNames();
  const std::int64_t covered = entriesByName.coveredEntries();

  // The matched names the table covers, and how many entries they hold.
  std::vector<std::uint32_t> found;
  std::int64_t held = 0;
  const std::int64_t words = NameBits::wordCount(coveredNames);
  for (std::int64_t w = 0; w < words; ++w) {
    for (std::uint64_t word = grades.words[w]; word != 0; word &= word - 1) {
      const auto j = static_cast<std::uint32_t>(w * 64 + std::countr_zero(word));
      if (j >= coveredNames) break;
      found.push_back(j);
      held += static_cast<std::int64_t>(entriesByName.of(j).size());
    }
  }
  // Past this the pass over every entry, spread over the processors, is cheaper.
  if (held > n / 16) return std::nullopt;

  // The entries found, as bits by entry id: read back in ascending order.
  std::vector<std::uint64_t> hits(static_cast<std::size_t>(NameBits::wordCount(covered)), 0);
  const std::uint8_t* entryFlags = flags.data();
  for (const std::uint32_t j : found) {
    for (const std::int32_t e : entriesByName.of(j)) {
      if (!(entryFlags[e] & deletedFlag)) hits[static_cast<std::size_t>(e) >> 6] |= std::uint64_t{1} << (e & 63);
    }
  }
  hits[0] &= ~std::uint64_t{1};  // never the root
  if (cancelled(isCancelled)) return SearchResult{};

  SearchResult result;
  result.ids.reserve(static_cast<std::size_t>(held));
  result.tiers.reserve(static_cast<std::size_t>(held));
  const std::uint32_t* nameOf = nameId.data();
  auto record = [&](std::int64_t e, std::uint8_t tier) {
    result.ids.push_back(static_cast<std::int32_t>(e));
    result.tiers.push_back(tier);
    if (cased) result.caseExact.push_back(grades.caseExact(nameOf[e]));
  };
  for (std::size_t w = 0; w < hits.size(); ++w) {
    for (std::uint64_t word = hits[w]; word != 0; word &= word - 1) {
      const auto e = static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
      record(e, grades.tier(nameOf[e]));
    }
  }
  // Entries appended since the table was built, whatever their names.
  for (std::int64_t e = std::max<std::int64_t>(covered, 1); e < n; ++e) {
    const std::uint8_t t = grades.tier(nameOf[e]);
    if (t != MatchedNames::noMatch && !(entryFlags[e] & deletedFlag)) record(e, t);
  }
  return result;
}

}  // namespace sorvenix::core
