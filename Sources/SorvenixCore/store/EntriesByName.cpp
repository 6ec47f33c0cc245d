#include "SorvenixCore/store/EntriesByName.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "SorvenixCore/base/NameBits.hpp"

namespace sorvenix::core {

namespace {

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
  // A counting sort: the entries of each name, in entry order.
  first_ = Buffer<std::uint32_t>::zeroed(names + 1);
  std::uint32_t* first = first_.data();
  for (const std::uint32_t name : nameIds) ++first[name + 1];
  for (std::int64_t j = 0; j < names; ++j) first[j + 1] += first[j];
  entries_ = Buffer<std::int32_t>::zeroed(n);
  std::int32_t* entries = entries_.data();
  // first[j] runs ahead while name j is filled and ends at name j + 1's
  // start; a shift by one name puts every start back.
  for (std::int64_t e = 0; e < n; ++e)
    entries[first[nameIds[static_cast<std::size_t>(e)]]++] = static_cast<std::int32_t>(e);
  for (std::int64_t j = names; j > 0; --j) first[j] = first[j - 1];
  first[0] = 0;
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
