// A routed query's filter words applied to a plug-in's file results: the
// results become entries of a throw-away index, so that every term means
// what it means in a file search.
#include <unordered_map>

#include "Platform/Files/Folders.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/host/PluginQueries.hpp"

namespace sorvenix::host {
namespace {

// The folder names of a path and its last name ("a/b" is read as "/a/b");
// empty names are skipped. No names for a path without "/" or with a NUL,
// which no index entry can hold.
std::vector<std::string_view> pathNames(std::string_view path) {
  std::vector<std::string_view> names;
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.find('/') == std::string_view::npos || path.find('\0') != std::string_view::npos) return names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

}  // namespace

std::vector<kit::ResultItem> PluginQueries::filter(const std::vector<kit::ResultItem>& results, std::string_view text) {
  const core::Query query(text);
  if (query.isEmpty() || results.empty()) return results;

  core::FileIndex index("/");
  core::NameBatch batch;
  std::lock_guard lock(index.lock);
  std::unordered_map<std::string, std::int32_t> folders;  // folder path → entry id
  const auto appendName = [&](std::string_view name, bool folder, std::int32_t parent) {
    batch.reset();
    batch.add(name, folder, false);
    return index.append(batch, parent);
  };

  // All entries first: matching may build caches over the whole index.
  std::vector<std::int32_t> ids(results.size(), -1);
  for (std::size_t r = 0; r < results.size(); ++r) {
    const kit::ResultItem& result = results[r];
    const std::vector<std::string_view> names = pathNames(result.path);
    if (names.empty()) continue;
    std::int32_t parent = 0;
    std::string folder;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      folder.push_back('/');
      folder.append(names[i]);
      const auto [entry, added] = folders.try_emplace(folder, 0);
      if (added) entry->second = appendName(names[i], true, parent);
      parent = entry->second;
    }
    ids[r] = appendName(names.back(), platform::files::isFolderNotLink(result.path), parent);
  }
  std::vector<kit::ResultItem> matching;
  for (std::size_t r = 0; r < results.size(); ++r) {
    if (ids[r] >= 0 && index.matches(ids[r], query)) matching.push_back(results[r]);
  }
  return matching;
}

}  // namespace sorvenix::host
