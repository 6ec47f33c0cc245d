/*
 * Fills and empties a listing batch, and looks up the folded form of a stored name.
 */
#include "SorvenixCore/store/Entries.hpp"

#include "SorvenixCore/base/Fold.hpp"

namespace sorvenix::core {

void NameBatch::add(std::string_view name, bool dir, bool mount) {
  if (auto folded = unicodeFold(name)) {
    // Must run before isDir grows: count() is its size, and so still the position of this name.
    unicodeFolded.push_back({count(), std::move(*folded)});
  }
  names.insert(names.end(), name.begin(), name.end());
  names.push_back(0);
  isDir.push_back(dir ? 1 : 0);
  isMount.push_back(mount ? 1 : 0);
}

void NameBatch::reset() {
  names.clear();
  isDir.clear();
  isMount.clear();
  unicodeFolded.clear();
}

std::string_view NameView::foldedName(std::uint32_t i) const {
  if (nameFlags[i] & unicodeFlag) {
    // The flag spares most lookups; a flagged name without a map entry falls back to its raw
    // bytes.
    if (const std::uint64_t* v = foldedAt->find(static_cast<std::int32_t>(i))) {
      return {reinterpret_cast<const char*>(folded) + FoldedFormMap::offsetOf(*v),
              static_cast<std::size_t>(FoldedFormMap::lengthOf(*v))};
    }
  }
  return name(i);
}

}  // namespace sorvenix::core
