#include "SorvenixCore/store/EntriesByName.hpp"

namespace sorvenix::core {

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
  for (std::int64_t e = 0; e < n; ++e) entries[first[nameIds[static_cast<std::size_t>(e)]]++] = static_cast<std::int32_t>(e);
  for (std::int64_t j = names; j > 0; --j) first[j] = first[j - 1];
  first[0] = 0;
  coveredEntries_ = n;
  layout_.layout = layoutVersion;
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
