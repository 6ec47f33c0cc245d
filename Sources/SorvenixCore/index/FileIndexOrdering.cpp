// Result ordering: the out-of-the-way split, the bucketed sort, the merge of
// unranked names and the listings sorted by name.
//
// Buckets: with S buckets per tier (2, times 2 with the boost table in use,
// times 2 with case flags), an id's bucket is t·S + (case: nc·S/2) +
// (boost: 2·nb) + f, where t is its tier (0 without tiers), nc 0 for an
// exact-case match, nb 0 for a boosted entry and f 0 for a folder. So
// buckets 2x and 2x + 1 share tier and case, and hold boosted entries when
// bit 1 is clear; with the boost table in use bit 2 tells the case, without
// it bit 1 does.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <utility>

#include "SorvenixCore/base/SearchLoops.hpp"
#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "SorvenixCore/order/CountingSort.hpp"

namespace sorvenix::core {

namespace {

// Results larger than this are sorted by the counting sort.
constexpr std::int64_t kCountingSortAbove = 50'000;
// A sort gives up when more ids than this have unranked names: each costs
// name comparisons.
constexpr std::int64_t kUnrankedLimit = 100'000;

// Appends the parts' ids (and tiers and case flags, where the input had
// them) to `into`.
void appendPart(SearchResult& into, const SearchResult& part, bool tiers, bool cases) {
  into.ids.insert(into.ids.end(), part.ids.begin(), part.ids.end());
  if (tiers) into.tiers.insert(into.tiers.end(), part.tiers.begin(), part.tiers.end());
  if (cases) into.caseExact.insert(into.caseExact.end(), part.caseExact.begin(), part.caseExact.end());
}

// What merge() needs to know about the buckets besides the tiers.
struct BucketLayout {
  bool caseSplit = false;   // the result has case flags
  bool boostSplit = false;  // the boost table is in use
};

struct MergedResult {
  std::vector<std::int32_t> ids;
  std::vector<std::uint8_t> tiers;
  std::vector<bool> caseExact;
};

// Name order by comparing names, for names the global order does not rank.
bool comesBefore(const FileIndex& index, std::int32_t x, std::int32_t y) {
  const std::int32_t c =
      compareNames(index.internedFoldedName(index.nameId[x]), index.internedFoldedName(index.nameId[y]));
  return c < 0 || (c == 0 && x < y);
}

// The buckets in ascending number, each bucket's unranked ids merged into
// its ranked ones by name; tiers and case flags from the bucket numbers; the
// boosted pairs by score.
MergedResult merge(const FileIndex& index, const std::vector<std::vector<std::int32_t>>& ranked,
                   std::vector<std::vector<std::int32_t>>& unranked, bool tiered, BucketLayout layout) {
  const auto buckets = static_cast<std::int64_t>(ranked.size());
  const std::int64_t perTier = tiered ? buckets / 4 : buckets;
  std::size_t total = 0;
  for (std::int64_t k = 0; k < buckets; ++k) total += ranked[k].size() + unranked[k].size();
  MergedResult out;
  out.ids.reserve(total);
  if (tiered) out.tiers.reserve(total);
  if (layout.caseSplit) out.caseExact.reserve(total);

  auto before = [&index](std::int32_t x, std::int32_t y) { return comesBefore(index, x, y); };
  struct Boosted {
    std::int32_t id;
    double score;
  };
  std::vector<Boosted> boosted;
  std::size_t pairStart = 0;
  for (std::int64_t k = 0; k < buckets; ++k) {
    const std::size_t start = out.ids.size();
    if (k % 2 == 0) pairStart = start;
    const std::vector<std::int32_t>& sorted = ranked[k];
    std::vector<std::int32_t>& late = unranked[k];
    if (late.empty()) {
      out.ids.insert(out.ids.end(), sorted.begin(), sorted.end());
    } else {
      std::sort(late.begin(), late.end(), before);
      auto cursor = sorted.begin();
      for (std::int32_t u : late) {
        const auto p = std::partition_point(cursor, sorted.end(), [&](std::int32_t r) { return before(r, u); });
        out.ids.insert(out.ids.end(), cursor, p);
        out.ids.push_back(u);
        cursor = p;
      }
      out.ids.insert(out.ids.end(), cursor, sorted.end());
    }

    const std::size_t added = out.ids.size() - start;
    if (tiered) out.tiers.insert(out.tiers.end(), added, static_cast<std::uint8_t>(k / perTier));
    if (layout.caseSplit) {
      const bool exact = (k & (layout.boostSplit ? 4 : 2)) == 0;
      out.caseExact.insert(out.caseExact.end(), added, exact);
    }
    // A boosted pair (folders, files of one tier and case) goes by score.
    if (layout.boostSplit && k % 2 == 1 && (k & 2) == 0 && out.ids.size() - pairStart > 1) {
      boosted.clear();
      for (std::size_t p = pairStart; p < out.ids.size(); ++p) {
        const auto it = index.boost.find(out.ids[p]);
        const double score = it == index.boost.end() || std::isnan(it->second) ? 0 : it->second;
        boosted.push_back({out.ids[p], score});
      }
      std::stable_sort(boosted.begin(), boosted.end(),
                       [](const Boosted& a, const Boosted& b) { return a.score > b.score; });
      for (std::size_t p = 0; p < boosted.size(); ++p) out.ids[pairStart + p] = boosted[p].id;
    }
  }
  return out;
}

}  // namespace

bool sortResults(FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled) {
  index.preparePlaces();
  return sortResults(std::as_const(index), result, isCancelled);
}

bool sortResults(const FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled) {
  index.lock.assertReadable();
  assert(index.places.layout.fits(index.layoutVersion) && "places not prepared");
  const std::uint8_t* f = index.flags.data();
  const EntryView entries = index.withEntryView([](const EntryView& view) { return view; });
  auto isFar = [&](std::int32_t id) { return !(f[id] & boostFlag) && index.places.isOutOfTheWay(id, entries); };
  const auto n = static_cast<std::int64_t>(result.ids.size());
  const auto farCount = std::count_if(result.ids.begin(), result.ids.end(), isFar);
  if (farCount == 0 || farCount == n) return sortTiered(index, result, isCancelled);

  const bool tiers = !result.tiers.empty();
  const bool cases = !result.caseExact.empty();
  SearchResult near;
  SearchResult away;
  near.ids.reserve(static_cast<std::size_t>(n - farCount));
  away.ids.reserve(static_cast<std::size_t>(farCount));
  for (std::int64_t i = 0; i < n; ++i) {
    SearchResult& part = isFar(result.ids[i]) ? away : near;
    part.ids.push_back(result.ids[i]);
    if (tiers) part.tiers.push_back(result.tiers[i]);
    if (cases) part.caseExact.push_back(result.caseExact[i]);
  }
  if (!sortTiered(index, near, isCancelled) || !sortTiered(index, away, isCancelled)) return false;
  SearchResult joined;
  joined.ids.reserve(static_cast<std::size_t>(n));
  appendPart(joined, near, tiers, cases);
  appendPart(joined, away, tiers, cases);
  result = std::move(joined);
  return true;
}

bool sortTiered(const FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled) {
  index.lock.assertReadable();
  assert(index.nameRank.count() >= std::min(index.rankedNames, index.nameCount()));
  const std::vector<std::int32_t>& ids = result.ids;
  const auto n = static_cast<std::int64_t>(ids.size());
  const bool tiered = !result.tiers.empty();
  const BucketLayout layout{!result.caseExact.empty(), !index.boost.empty()};
  assert(!tiered || static_cast<std::int64_t>(result.tiers.size()) == n);
  assert(!layout.caseSplit || static_cast<std::int64_t>(result.caseExact.size()) == n);
  const std::int64_t perTier = (layout.caseSplit ? 2 : 1) * (layout.boostSplit ? 4 : 2);
  const std::int64_t buckets = perTier * (tiered ? 4 : 1);
  const std::int64_t caseWeight = layout.boostSplit ? 4 : 2;
  const bool large = n > kCountingSortAbove;

  std::vector<std::vector<std::int32_t>> ranked(static_cast<std::size_t>(buckets));
  std::vector<std::vector<std::int32_t>> unranked(static_cast<std::size_t>(buckets));
  std::vector<std::uint8_t> bucketOf(large ? static_cast<std::size_t>(n) : 0, 0);
  std::int64_t unrankedIds = 0;
  const std::uint8_t* f = index.flags.data();
  const std::uint32_t* names = index.nameId.data();
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int32_t id = ids[i];
    assert(id >= 0 && id < index.count());
    // Tiers above 3 break the precondition; clamping keeps the bucket in range.
    const std::int64_t tier = tiered ? std::min<std::uint8_t>(result.tiers[i], 3) : 0;
    std::int64_t k = tier * perTier + ((f[id] & dirFlag) ? 0 : 1);
    if (layout.boostSplit && !(f[id] & boostFlag)) k += 2;
    if (layout.caseSplit && !result.caseExact[i]) k += caseWeight;
    if (names[id] >= index.rankedNames) {
      unranked[k].push_back(id);
      ++unrankedIds;
    } else if (large) {
      bucketOf[i] = static_cast<std::uint8_t>(k + 1);
    } else {
      ranked[k].push_back(id);
    }
  }
  if (unrankedIds > kUnrankedLimit) return false;
  if (cancelled(isCancelled)) return false;

  if (large) {
    ranked = countingSort(ids, buckets, bucketOf, index.nameRank.span(), index.nameId.span(), index.rankedNames);
  } else {
    // (rank, id) in one 64-bit key: ids are non-negative, so the key order is
    // by rank, then by id.
    std::vector<std::uint64_t> keys;
    for (std::vector<std::int32_t>& bucket : ranked) {
      if (bucket.size() < 2) continue;
      keys.clear();
      for (std::int32_t id : bucket) {
        keys.push_back((static_cast<std::uint64_t>(index.nameRank[names[id]]) << 32) | static_cast<std::uint32_t>(id));
      }
      std::sort(keys.begin(), keys.end());
      for (std::size_t p = 0; p < keys.size(); ++p) bucket[p] = static_cast<std::int32_t>(keys[p] & 0xFFFFFFFFu);
    }
  }
  if (cancelled(isCancelled)) return false;

  MergedResult merged = merge(index, ranked, unranked, tiered, layout);
  result.ids = std::move(merged.ids);
  result.tiers = std::move(merged.tiers);
  if (layout.caseSplit) result.caseExact = std::move(merged.caseExact);
  return true;
}

bool sortByName(const FileIndex& index, std::vector<std::int32_t>& ids) {
  index.lock.assertReadable();
  SearchResult result(ids);
  if (!sortTiered(index, result)) return false;
  ids = std::move(result.ids);
  return true;
}

std::optional<std::vector<std::int32_t>> allEntriesSorted(FileIndex& index) {
  index.lock.assertHeld();
  const std::int64_t n = index.count();
  SearchResult result;
  result.ids.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, n - index.deletedCount)));
  const std::uint8_t* f = index.flags.data();
  for (std::int64_t id = 1; id < n; ++id) {
    if (!(f[id] & deletedFlag)) result.ids.push_back(static_cast<std::int32_t>(id));
  }
  // Without the boost table boosted entries sort as the others do.
  struct BoostAside {
    std::unordered_map<std::int32_t, double>& table;
    std::unordered_map<std::int32_t, double> saved;
    explicit BoostAside(std::unordered_map<std::int32_t, double>& t) : table(t), saved(std::exchange(t, {})) {}
    ~BoostAside() { table = std::move(saved); }
  } aside(index.boost);
  if (!sortTiered(index, result)) return std::nullopt;
  return std::move(result.ids);
}

}  // namespace sorvenix::core
