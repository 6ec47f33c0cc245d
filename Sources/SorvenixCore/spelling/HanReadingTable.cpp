// Lookup in the generated Han reading arrays.
#include "SorvenixCore/spelling/HanReadingTable.hpp"

#include <algorithm>
#include <bit>

#include "SorvenixCore/spelling/HanReadingData.hpp"

namespace sorvenix::core {

// Gives nullopt for a code point outside the runs, but an empty view for one inside a run that has
// no reading.
std::optional<std::string_view> HanReadingTable::reading(char32_t codePoint) {
  using namespace hanreadingdata;
  const Range* end = kRanges + kRangeCount;
  // The first run that ends at or after the code point.
  const Range* range = std::lower_bound(kRanges, end, codePoint, [](const Range& r, char32_t c) { return r.last < c; });
  if (range == end || codePoint < range->first) return std::nullopt;

  const std::size_t position = range->position + (codePoint - range->first);
  const std::uint64_t word = kPresent[position / 64];
  const std::uint64_t bit = std::uint64_t{1} << (position % 64);
  if ((word & bit) == 0) return std::string_view();
  // Counts the readings before this one: with bits 0, 2 and 5 set and position 5 in the word, the
  // mask keeps bits 0 and 2, so a kRankBefore of 10 gives rank 12.
  const std::size_t rank = kRankBefore[position / 64] + static_cast<std::size_t>(std::popcount(word & (bit - 1)));
  const std::uint16_t index = kReadingOf[rank];
  return std::string_view(kText + kTextStart[index], kTextStart[index + 1] - kTextStart[index]);
}

}  // namespace sorvenix::core
