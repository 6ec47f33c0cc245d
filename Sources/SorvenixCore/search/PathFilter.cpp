#include "SorvenixCore/search/PathFilter.hpp"

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "Platform/Files/Folders.hpp"
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

// The folder names of a path and its last name, empty names skipped; none
// for a path that gets no entry.
std::vector<std::string_view> entryNames(std::string_view path) {
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.find('/') == std::string_view::npos || path.find('\0') != std::string_view::npos) return {};
  return platform::text::splitAt(path, '/');
}

}  // namespace

std::vector<bool> matchPaths(std::span<const std::string> paths, const Query& query) {
  if (query.isEmpty()) return std::vector<bool>(paths.size(), true);
  FileIndex index("/");
  NameBatch batch;
  std::lock_guard lock(index.lock);
  std::unordered_map<std::string, std::int32_t> folders;  // folder path → entry id
  const auto append = [&](std::string_view name, bool folder, std::int32_t parent) {
    batch.reset();
    batch.add(name, folder, false);
    return index.append(batch, parent);
  };

  // All entries first: matching may build caches over the whole index.
  std::vector<std::int32_t> ids(paths.size(), -1);
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const std::vector<std::string_view> names = entryNames(paths[p]);
    if (names.empty()) continue;
    std::int32_t parent = 0;
    std::string folder;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      folder.push_back('/');
      folder.append(names[i]);
      const auto [entry, added] = folders.try_emplace(folder, 0);
      if (added) entry->second = append(names[i], true, parent);
      parent = entry->second;
    }
    ids[p] = append(names.back(), platform::files::isFolderNotLink(paths[p]), parent);
  }
  std::vector<bool> matching(paths.size(), false);
  for (std::size_t p = 0; p < paths.size(); ++p) matching[p] = ids[p] >= 0 && index.matches(ids[p], query);
  return matching;
}

}  // namespace sorvenix::core
