#include "SorvenixCore/store/EntriesByName.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/NameBits.hpp"

namespace sorvenix::core {

namespace {

// The build's work comes in pieces of this many entries (or names' groups
// of about as many entries).
constexpr std::int64_t pieceEntries = 1 << 16;

// Calls body(k) for k in [0, pieces), on as many threads as there are
// processors, one short loop of the compute pool after another: a search
// that starts meanwhile gets the pool's threads after one such loop (the
// pool serves the oldest loop first), not after the whole build.
template <typename Body>
void inShortLoops(std::int64_t pieces, const Body& body) {
  const std::int64_t perLoop = platform::activeProcessorCount();
  for (std::int64_t from = 0; from < pieces; from += perLoop) {
    platform::concurrentPerform(std::min(perLoop, pieces - from), [&](std::int64_t k) { body(from + k); });
  }
}

// Sorts the ids, each below 2^bits: a least-significant-digit radix sort
// through one scratch array, in as few passes of at most 12 bits as cover
// them (two up to 16 M entries; the counts stay in the L1 cache).
void radixSort(std::vector<std::int32_t>& ids, int bits) {
  const int passes = std::max(1, (bits + 11) / 12);
  const int digitBits = (bits + passes - 1) / passes;
  const std::size_t digits = std::size_t{1} << digitBits;
  std::vector<std::int32_t> scratch(ids.size());
  std::vector<std::uint32_t> counts(digits);
  for (int shift = 0; shift < bits; shift += digitBits) {
    std::fill(counts.begin(), counts.end(), 0);
    for (const std::int32_t id : ids) ++counts[(static_cast<std::uint32_t>(id) >> shift) & (digits - 1)];
    std::uint32_t at = 0;
    for (std::uint32_t& count : counts) at += std::exchange(count, at);
    for (const std::int32_t id : ids) scratch[counts[(static_cast<std::uint32_t>(id) >> shift) & (digits - 1)]++] = id;
    ids.swap(scratch);
  }
}

}  // namespace

bool EntriesByName::serves(std::int64_t layoutVersion, std::int64_t entries) const {
  return layout_.fits(layoutVersion) && coveredEntries_ > 0 && entries - coveredEntries_ <= coveredEntries_ / 8;
}

void EntriesByName::build(std::span<const std::uint32_t> nameIds, std::int64_t names, std::int64_t layoutVersion) {
  const auto n = static_cast<std::int64_t>(nameIds.size());
  const std::uint32_t* nameOf = nameIds.data();
  first_ = Buffer<std::uint32_t>::zeroed(names + 1);
  entries_ = Buffer<std::int32_t>::zeroed(n);
  std::uint32_t* first = first_.data();
  std::int32_t* entries = entries_.data();

  // A counting sort in two steps. First the entries go, in entry order, into
  // groups of names with neighbouring ids: each piece of entries counts its
  // entries per group, and then puts them at its place within each group.
  // Then each group, on its own, sorts its entries by name: first[j + 1]
  // counts name j's entries, becomes name j's start, and runs ahead while
  // name j is filled, so that it ends at name j + 1's start. A group writes
  // only the first[] of its own names (first[0] stays 0).
  const std::int64_t pieces = std::max<std::int64_t>(1, (n + pieceEntries - 1) / pieceEntries);
  // A group is 2^shift names (a shift, not a division, per entry), about as
  // many groups as pieces.
  const int nameBits = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(std::max<std::int64_t>(names, 1))));
  const int shift = std::max(0, nameBits - static_cast<int>(std::bit_width(static_cast<std::uint64_t>(pieces - 1))));
  const std::int64_t width = std::int64_t{1} << shift;
  const std::int64_t groups = (names + width - 1) / width;
  auto pieceBegin = [&](std::int64_t k) { return std::min(n, k * pieceEntries); };

  std::vector<std::uint32_t> at(static_cast<std::size_t>(pieces * groups));
  inShortLoops(pieces, [&](std::int64_t k) {
    std::uint32_t* counts = at.data() + k * groups;
    for (std::int64_t e = pieceBegin(k); e < pieceBegin(k + 1); ++e) ++counts[nameOf[e] >> shift];
  });
  std::vector<std::uint32_t> groupStart(static_cast<std::size_t>(groups + 1));
  std::uint32_t next = 0;
  for (std::int64_t g = 0; g < groups; ++g) {
    groupStart[static_cast<std::size_t>(g)] = next;
    for (std::int64_t k = 0; k < pieces; ++k) next += std::exchange(at[static_cast<std::size_t>(k * groups + g)], next);
  }
  groupStart[static_cast<std::size_t>(groups)] = next;

  // With one group its entries are all entries, in order, and need no copy.
  std::unique_ptr<std::int32_t[]> grouped;
  if (groups > 1) {
    grouped.reset(new std::int32_t[static_cast<std::size_t>(n)]);
    inShortLoops(pieces, [&](std::int64_t k) {
      std::uint32_t* cursor = at.data() + k * groups;
      for (std::int64_t e = pieceBegin(k); e < pieceBegin(k + 1); ++e) {
        grouped[cursor[nameOf[e] >> shift]++] = static_cast<std::int32_t>(e);
      }
    });
  }
  inShortLoops(groups, [&](std::int64_t g) {
    const std::int64_t lowName = g * width;
    const std::int64_t highName = std::min(names, lowName + width);
    const std::uint32_t begin = groupStart[static_cast<std::size_t>(g)];
    const std::uint32_t end = groupStart[static_cast<std::size_t>(g + 1)];
    auto entryAt = [&](std::uint32_t i) { return grouped ? grouped[i] : static_cast<std::int32_t>(i); };
    // The group's entries lie far apart: their names are read once, ahead
    // of their use, and kept for the second loop.
    std::vector<std::uint32_t> nameAt(end - begin);
    constexpr std::uint32_t ahead = 16;
    for (std::uint32_t i = begin; i < end; ++i) {
      if (i + ahead < end) __builtin_prefetch(nameOf + entryAt(i + ahead));
      const std::uint32_t j = nameOf[entryAt(i)];
      nameAt[i - begin] = j;
      ++first[j + 1];
    }
    std::uint32_t start = begin;
    for (std::int64_t j = lowName; j < highName; ++j) start += std::exchange(first[j + 1], start);
    for (std::uint32_t i = begin; i < end; ++i) entries[first[nameAt[i - begin] + 1]++] = entryAt(i);
  });
  coveredEntries_ = n;
  layout_.layout = layoutVersion;
}

std::vector<std::int32_t> EntriesByName::entriesOf(std::span<const std::uint32_t> names) const {
  std::size_t total = 0;
  for (const std::uint32_t name : names) total += of(name).size();
  std::vector<std::int32_t> ids;
  ids.reserve(total);
  // Each name's entries ascend already; the names' lists interleave.
  if (names.size() == 1 || total * 256 < static_cast<std::size_t>(coveredEntries_)) {
    for (const std::uint32_t name : names) ids.insert(ids.end(), of(name).begin(), of(name).end());
    if (!std::is_sorted(ids.begin(), ids.end())) {
      radixSort(ids, static_cast<int>(std::bit_width(static_cast<std::uint64_t>(coveredEntries_))));
    }
    return ids;
  }
  // Many: a bit per covered entry, read back in order, costs a pass over a
  // table 32 times smaller than the entries.
  NameBits marked(coveredEntries_);
  std::uint64_t* words = marked.words();
  for (const std::uint32_t name : names) {
    for (const std::int32_t e : of(name)) words[e >> 6] |= std::uint64_t{1} << (e & 63);
  }
  const std::int64_t wordCount = NameBits::wordCount(coveredEntries_);
  for (std::int64_t w = 0; w < wordCount; ++w) {
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      ids.push_back(static_cast<std::int32_t>(w * 64 + std::countr_zero(bits)));
    }
  }
  return ids;
}

void EntriesByName::release() {
  first_ = Buffer<std::uint32_t>();
  entries_ = Buffer<std::int32_t>();
  coveredEntries_ = 0;
  layout_ = CacheStamp{};
}

std::int64_t EntriesByName::allocatedBytes() const {
  return first_.count() == 0 ? 0 : 4 * first_.count() + 4 * entries_.count();
}

}  // namespace sorvenix::core
