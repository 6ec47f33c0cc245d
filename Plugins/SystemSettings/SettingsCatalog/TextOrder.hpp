// The catalog's text order: texts compared by their NFC forms, scalar value
// by scalar value (for UTF-8 that is byte order of the NFC forms), so that
// canonically equivalent texts sort together. Texts that are not UTF-8 (file
// names) compare by their repaired form, ties by their raw bytes.
// Pure functions, thread-safe.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvenix::settings {

// The form under which `text` sorts.
std::string textOrderKey(std::string_view text);

// Whether a sorts before b.
bool textLess(std::string_view a, std::string_view b);

// Sorts `items` stably by the text that `textOf` gives for each, computing
// each key once.
template <typename T, typename TextOf>
void sortByText(std::vector<T>& items, TextOf textOf) {
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) keys.emplace_back(textOrderKey(textOf(items[i])), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const auto& key : keys) sorted.push_back(std::move(items[key.second]));
  items = std::move(sorted);
}

// Sorts texts in text order; equal keys keep raw byte order, so the result
// does not depend on the input's order.
void sortTexts(std::vector<std::string>& texts);

}  // namespace sorvenix::settings
