// Small helpers that build FileIndex trees for tests.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::core::testing {

// Appends one entry as a batch of one name. Requires: lock held.
inline std::int32_t addEntry(FileIndex& index, std::int32_t parent, std::string_view name, bool isDir) {
  NameBatch batch;
  batch.add(name, isDir, false);
  return index.append(batch, parent);
}

// Builds an index from relative paths; a path ending in "/" is a folder.
// Missing parent folders are created on the way. Remembers each relative
// path's id (without the trailing "/"). For an index rooted at "/", paths
// may also be given absolute. Requires: the lock held around add, or the
// index used by one thread only.
class TreeBuilder {
 public:
  explicit TreeBuilder(FileIndex& index) : index_(index) { ids_[""] = 0; }

  std::int32_t add(std::string_view path) {
    path = relative(path);
    const bool dir = !path.empty() && path.back() == '/';
    if (dir) path.remove_suffix(1);
    return ensure(std::string(path), dir);
  }

  std::int32_t operator[](std::string_view path) const { return ids_.at(std::string(relative(path))); }
  const std::map<std::string, std::int32_t>& ids() const { return ids_; }

 private:
  std::int32_t ensure(const std::string& path, bool dir) {
    if (auto it = ids_.find(path); it != ids_.end()) return it->second;
    const std::size_t slash = path.rfind('/');
    const std::string parentPath = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::int32_t parent = ensure(parentPath, true);
    const std::int32_t id = addEntry(index_, parent, name, dir);
    ids_[path] = id;
    return id;
  }

  std::string_view relative(std::string_view path) const {
    if (index_.root == "/" && !path.empty() && path.front() == '/') path.remove_prefix(1);
    return path;
  }

  FileIndex& index_;
  std::map<std::string, std::int32_t> ids_;
};

// Every live path of the index below its root, sorted as bytes.
inline std::vector<std::string> livePaths(FileIndex& index) {
  std::lock_guard lock(index.lock);
  std::vector<std::string> paths;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if ((index.flags[id] & FileIndex::deletedFlag) == 0) paths.push_back(index.path(id));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// While it lives: the home folder /home/u and no XDG data folders, so that
// an index made meanwhile starts with the places of a plain system, not
// those of the machine running the test.
struct PlainHome {
  PlainHome() {
    env.set("HOME", "/home/u");
    env.set("XDG_DATA_HOME", nullptr);
    env.set("XDG_DATA_DIRS", nullptr);
  }
  sorvenix::testing::ScopedEnv env;
};

}  // namespace sorvenix::core::testing
