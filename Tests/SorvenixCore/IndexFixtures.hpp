// Small helpers that build FileIndex trees for tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core::testing {

// Appends one entry as a batch of one name. Requires: lock held.
inline std::int32_t addEntry(FileIndex& index, std::int32_t parent, std::string_view name, bool isDir) {
  NameBatch batch;
  batch.add(name, isDir, false);
  return index.append(batch, parent);
}

// Builds an index from relative paths; a path ending in "/" is a folder.
// Missing parent folders are created on the way. Remembers each relative
// path's id (without the trailing "/").
class TreeBuilder {
 public:
  explicit TreeBuilder(FileIndex& index) : index_(index) { ids_[""] = 0; }

  std::int32_t add(std::string_view path) {
    const bool dir = !path.empty() && path.back() == '/';
    if (dir) path.remove_suffix(1);
    return ensure(std::string(path), dir);
  }

  std::int32_t operator[](const std::string& path) const { return ids_.at(path); }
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

  FileIndex& index_;
  std::map<std::string, std::int32_t> ids_;
};

}  // namespace sorvenix::core::testing
