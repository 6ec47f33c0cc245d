// Path look-up on FileIndex: folders through PathLookup, then lookupPaths
// and children.
#include <algorithm>
#include <cassert>
#include <unordered_set>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// Splits a path into parent and last component the way POSIX path strings
// do: trailing "/" ignored, the parent of a top-level path is "/". The parent
// is empty for a path without "/" and equal to the path for "/".
std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = path.substr(0, end);
  if (trimmed == "/") return {trimmed, {}};
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return {{}, trimmed};
  std::size_t parentEnd = slash;
  while (parentEnd > 0 && trimmed[parentEnd - 1] == '/') --parentEnd;
  const std::string_view parentPath = parentEnd == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, parentEnd);
  return {parentPath, trimmed.substr(slash + 1)};
}

using platform::text::isASCII;

// The form under which a last path component compares with a child's name:
// exact, except that canonically equivalent UTF-8 spellings are equal.
// Invalid UTF-8 compares byte for byte (it can never equal valid text), so
// two different undecodable names never meet through U+FFFD.
std::string comparisonKey(std::string_view name) {
  if (isASCII(name) || !platform::text::isValidUTF8(name)) return std::string(name);
  return platform::text::nfc(name);
}

// For each path that names a live entry below the root, path -> id: its
// parent folder found by lookupDirs(parents), its last component among the
// folder's children.
template <typename LookupDirs>
std::unordered_map<std::string, std::int32_t> pathsIn(const FileIndex& index, std::span<const std::string> paths,
                                                      const LookupDirs& lookupDirs) {
  struct Wanted {
    const std::string* path;
    std::string_view name;
  };
  std::unordered_map<std::string, std::vector<Wanted>> groups;
  for (const std::string& path : paths) {
    const auto [parentPath, last] = splitLast(path);
    if (parentPath.empty() || parentPath == std::string_view(path)) continue;
    groups[std::string(parentPath)].push_back({&path, last});
  }
  std::unordered_map<std::string, std::int32_t> result;
  if (groups.empty()) return result;

  std::vector<std::string> parents;
  parents.reserve(groups.size());
  for (const auto& [parentPath, wanted] : groups) parents.push_back(parentPath);
  const auto folders = lookupDirs(parents);
  std::vector<std::int32_t> folderIds;
  folderIds.reserve(folders.size());
  for (const auto& [parentPath, id] : folders) folderIds.push_back(id);
  const auto kids = index.children(folderIds);

  std::unordered_map<std::string, std::int32_t> byName;
  for (const auto& [parentPath, id] : folders) {
    auto childList = kids.find(id);
    if (childList == kids.end()) continue;
    byName.clear();
    for (std::int32_t child : childList->second) byName.insert_or_assign(comparisonKey(index.nameBytes(child)), child);
    for (const Wanted& w : groups[parentPath]) {
      if (auto hit = byName.find(comparisonKey(w.name)); hit != byName.end()) result.emplace(*w.path, hit->second);
    }
  }
  return result;
}

}  // namespace

std::unordered_map<std::string, std::int32_t> FileIndex::lookupDirs(std::span<const std::string> paths) {
  lock.assertHeld();
  return pathLookup.lookupDirs(makeEntryView(), root, paths);
}

std::unordered_map<std::string, std::int32_t> FileIndex::lookupDirs(std::span<const std::string> paths) const {
  lock.assertReadable();
  return pathLookup.findDirs(makeEntryView(), root, paths);
}

std::unordered_map<std::string, std::int32_t> FileIndex::lookupPaths(std::span<const std::string> paths) {
  lock.assertHeld();
  return pathsIn(*this, paths, [this](std::span<const std::string> parents) { return lookupDirs(parents); });
}

std::unordered_map<std::string, std::int32_t> FileIndex::lookupPaths(std::span<const std::string> paths) const {
  lock.assertReadable();
  return pathsIn(*this, paths, [this](std::span<const std::string> parents) { return lookupDirs(parents); });
}

std::unordered_map<std::int32_t, std::vector<std::int32_t>> FileIndex::children(
    std::span<const std::int32_t> folders) const {
  lock.assertReadable();
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> result;
  if (folders.empty()) return result;
  const std::int64_t total = count();
  std::vector<bool> marked(static_cast<std::size_t>(total), false);
  std::int64_t smallest = total;
  for (std::int32_t id : folders) {
    assert(id >= 0 && id < total);
    if (id < 0 || id >= total) continue;
    marked[id] = true;
    smallest = std::min<std::int64_t>(smallest, id);
  }
  const std::int32_t* parents = parent.data();
  const std::uint8_t* f = flags.data();
  for (std::int64_t j = smallest + 1; j < total; ++j) {
    const std::int32_t p = parents[j];
    if (p >= 0 && marked[p] && !(f[j] & deletedFlag)) result[p].push_back(static_cast<std::int32_t>(j));
  }
  return result;
}

}  // namespace sorvenix::core
