#include "SorvenixCore/search/PathFilter.hpp"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

bool isFolderOnDisk(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `path` in the index, adding it and the folders on its way.
std::int32_t addPath(FileIndex& index, std::unordered_map<std::string, std::int32_t>& entries,
                     const std::string& path) {
  if (auto it = entries.find(path); it != entries.end()) return it->second;
  NameBatch batch;
  std::int32_t parent = 0;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) {
      const std::string prefix = path.substr(0, slash);
      auto [it, isNew] = entries.try_emplace(prefix, 0);
      if (isNew) {
        const bool last = slash == path.size();
        batch.reset();
        batch.add(std::string_view(path).substr(start, slash - start), !last || isFolderOnDisk(prefix), false);
        it->second = index.append(batch, parent);
      }
      parent = it->second;
    }
    start = slash + 1;
  }
  return parent;
}

}  // namespace

std::vector<bool> matchPaths(const std::vector<std::string>& paths, std::string_view query) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  std::unordered_map<std::string, std::int32_t> entries;
  std::vector<std::int32_t> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) {
    const bool usable = path.size() > 1 && path.front() == '/' && path.find('\0') == std::string::npos;
    ids.push_back(usable ? addPath(index, entries, path) : -1);
  }
  const SearchResult found = index.search(query);
  const std::unordered_set<std::int32_t> matched(found.ids.begin(), found.ids.end());
  std::vector<bool> matches;
  matches.reserve(paths.size());
  for (const std::int32_t id : ids) matches.push_back(id > 0 && matched.contains(id));
  return matches;
}

}  // namespace sorvenix::core
