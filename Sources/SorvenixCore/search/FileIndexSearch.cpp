// The text search: plain word queries answered by a parallel scan of the
// names pool for their longest word, every name found graded once; names
// with a stored folded form are tested on it afterwards; then the graded
// names become entry ids: through the entries of each name when the names
// found hold few entries, else in one pass over all entries.

#include <algorithm>
#include <numeric>
#include <utility>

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

SearchResult FileIndex::search(std::string_view text, const std::function<bool()>& isCancelled) const {
  return searchParsed(Query(text), isCancelled);
}

SearchResult FileIndex::searchParsed(const Query& query, const std::function<bool()>& isCancelled) const {
  lock.assertReadable();
  assertSearchPrepared();
  if (!query.isPlain()) return search(query, isCancelled);
  return searchPlain(query, true, isCancelled);
}

SearchResult FileIndex::search(std::string_view text, const std::function<bool()>& isCancelled) {
  prepareSearch();
  return std::as_const(*this).search(text, isCancelled);
}

SearchResult FileIndex::searchParsed(const Query& query, const std::function<bool()>& isCancelled) {
  prepareSearch();
  return std::as_const(*this).searchParsed(query, isCancelled);
}

SearchResult FileIndex::search(const Query& query, const std::function<bool()>& isCancelled) {
  prepareSearch();
  return std::as_const(*this).search(query, isCancelled);
}

SearchResult FileIndex::searchPlain(const Query& query, bool spelled,
                                    const std::function<bool()>& isCancelled) const {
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
  scanNamesPoolInChunks(
      bytesOf(t.scan), pool, poolBytes, starts, bounds, isCancelled,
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
    const std::string_view folded(
        reinterpret_cast<const char*>(unicodeFolded.data()) + FoldedFormMap::offsetOf(element.value),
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
  SearchResult result;
  // No name matched: no entry can, and the pass over them all is saved.
  if (!matched.names().empty()) {
    std::optional<SearchResult> fromNames = entriesOfNames(matched, cased, isCancelled);
    result = fromNames ? std::move(*fromNames) : entries(matched, cased, true, isCancelled);
  }
  matched.release();
  if (spelled && !cancelled(isCancelled)) addSpelledMatches(result, t.terms, cased);
  countNameSearch();
  return result;
}

void FileIndex::countNameSearch() const {
  if (nameSearches.fetch_add(1, std::memory_order_relaxed) + 1 >= 2 && !entriesByName.serves(layoutVersion, count())) {
    entriesByNameBuild.startUnlessRunning(nameId, count(), nameCount(), layoutVersion);
  }
}

void FileIndex::awaitEntriesByName() {
  lock.assertHeld();
  takeEntriesByName(true);
}

void FileIndex::takeEntriesByName(bool waitForIt) {
  if (std::optional<EntriesByName> built = entriesByNameBuild.take(waitForIt)) entriesByName = std::move(*built);
}

SearchResult FileIndex::entries(MatchedNames& matched, bool cased, bool tiered,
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

std::optional<std::vector<std::int32_t>> FileIndex::liveEntriesOfNames(
    std::span<const std::uint32_t> names, const std::function<const std::uint64_t*()>& nameBits) const {
  const std::int64_t n = count();
  if (!entriesByName.serves(layoutVersion, n)) return std::nullopt;
  const std::int64_t covered = entriesByName.coveredEntries();
  // Names appended since the table was built hold only appended entries.
  const std::span<const std::uint32_t> coveredNames = names.first(static_cast<std::size_t>(
      std::lower_bound(names.begin(), names.end(), static_cast<std::uint32_t>(entriesByName.coveredNames())) -
      names.begin()));
  std::int64_t held = 0;
  for (const std::uint32_t j : coveredNames) held += static_cast<std::int64_t>(entriesByName.of(j).size());
  // Past this the pass over every entry, spread over the processors, is cheaper.
  if (held > n / 16) return std::nullopt;

  std::vector<std::int32_t> found = entriesByName.entriesOf(coveredNames);
  const std::uint8_t* entryFlags = flags.data();
  std::erase_if(found, [&](std::int32_t e) { return e == 0 || (entryFlags[e] & deletedFlag); });
  if (covered < n) {
    const std::uint64_t* bits = nameBits();
    const std::uint32_t* nameOf = nameId.data();
    for (std::int64_t e = std::max<std::int64_t>(covered, 1); e < n; ++e) {
      if (NameBits::test(bits, nameOf[e]) && !(entryFlags[e] & deletedFlag))
        found.push_back(static_cast<std::int32_t>(e));
    }
  }
  return found;
}

std::optional<SearchResult> FileIndex::entriesOfNames(MatchedNames& matched, bool cased,
                                                      const std::function<bool()>& isCancelled) const {
  std::optional<std::vector<std::int32_t>> found =
      liveEntriesOfNames(matched.names(), [&] { return matched.lookup().words; });
  if (!found) return std::nullopt;
  if (cancelled(isCancelled)) return SearchResult{};
  const MatchedNames::Lookup grades = matched.lookup();
  const std::uint32_t* nameOf = nameId.data();
  SearchResult result;
  result.tiers.reserve(found->size());
  for (const std::int32_t e : *found) result.tiers.push_back(grades.tier(nameOf[e]));
  if (cased) {
    result.caseExact.reserve(found->size());
    for (const std::int32_t e : *found) result.caseExact.push_back(grades.caseExact(nameOf[e]));
  }
  result.ids = std::move(*found);
  return result;
}

}  // namespace sorvenix::core
