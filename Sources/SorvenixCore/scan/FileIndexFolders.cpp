// Finding the folders that exclusion rules name in an index, and counting
// what lies below them.
#include <unordered_set>

#include "SorvenixCore/scan/FileIndexFolders.hpp"

namespace sorvenix::core {

// Path matches come first and name matches are appended without a check against them, so a folder
// named both ways appears twice in the result.
std::vector<std::int32_t> folders(FileIndex& index, const ExclusionRules& matching) {
  index.lock.assertHeld();
  std::vector<std::int32_t> ids;
  const std::vector<std::string> expanded = matching.expandedPaths();
  if (!expanded.empty()) {
    const auto found = index.lookupDirs(expanded);
    // Follow the order of expandedPaths, one id per distinct path.
    std::unordered_set<std::string_view> done;
    for (const std::string& path : expanded) {
      if (!done.insert(path).second) continue;
      if (auto it = found.find(path); it != found.end()) ids.push_back(it->second);
    }
  }
  if (matching.names().empty()) return ids;

  // Names are compared once per interned name, not once per entry; the length set rejects most
  // candidates before their bytes are hashed.
  std::unordered_set<std::string_view> wanted;
  std::unordered_set<std::size_t> lengths;
  for (const std::string& n : matching.names()) {
    wanted.insert(n);
    lengths.insert(n.size());
  }
  const std::int64_t names = index.nameCount();
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(names), 0);
  bool any = false;
  for (std::int64_t i = 1; i < names; ++i) {
    const std::string_view bytes = index.internedName(static_cast<std::uint32_t>(i));
    if (lengths.contains(bytes.size()) && wanted.contains(bytes)) {
      marked[i] = 1;
      any = true;
    }
  }
  if (!any) return ids;

  const std::int64_t total = index.count();
  for (std::int64_t e = 1; e < total; ++e) {
    // Masking both flags tests in one comparison that the directory bit is set and the deleted bit
    // is clear.
    if ((index.flags[e] & (dirFlag | deletedFlag)) == dirFlag && marked[index.nameId[e]]) {
      ids.push_back(static_cast<std::int32_t>(e));
    }
  }
  return ids;
}

std::int64_t countItems(FileIndex& index, const ExclusionRules& below) {
  index.lock.assertHeld();
  const std::vector<std::int32_t> found = folders(index, below);
  if (found.empty()) return 0;
  const std::int64_t total = index.count();
  std::vector<std::uint8_t> marked(static_cast<std::size_t>(total), 0);
  std::int64_t start = total;
  // Marking by id makes a repeated id harmless.
  for (std::int32_t id : found) {
    marked[id] = 1;
    start = std::min<std::int64_t>(start, id);
  }
  std::int64_t items = 0;
  // One forward pass is enough only if a parent's id is smaller than its children's: with folder 5
  // found, entry 8 (parent 5) is marked, then entry 12 (parent 8).
  for (std::int64_t j = start + 1; j < total; ++j) {
    const std::int32_t p = index.parent[j];
    if (p < 0 || !marked[p]) continue;
    // Marked before the deleted test, so entries below a deleted one are still reached; a found
    // folder below another is counted once.
    marked[j] = 1;
    if (!(index.flags[j] & deletedFlag)) ++items;
  }
  return items;
}

}  // namespace sorvenix::core
