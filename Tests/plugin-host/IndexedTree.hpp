// A file-name index of a real folder tree, built by walking it: entries in
// breadth-first order, each folder's children sorted by name, as a scan
// lays them out.
#pragma once

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::host::testing {

inline std::shared_ptr<core::FileIndex> indexTree(const std::string& root) {
  auto index = std::make_shared<core::FileIndex>(root);
  std::lock_guard guard(index->lock);
  std::deque<std::pair<std::string, std::int32_t>> folders{{root, 0}};
  core::NameBatch batch;
  while (!folders.empty()) {
    const auto [folder, id] = folders.front();
    folders.pop_front();
    std::vector<std::pair<std::string, bool>> children;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      children.emplace_back(entry.path().filename().string(), entry.is_directory() && !entry.is_symlink());
    }
    std::sort(children.begin(), children.end());
    batch.reset();
    for (const auto& [name, isDir] : children) batch.add(name, isDir, false);
    const std::int32_t first = index->append(batch, id);
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i].second)
        folders.emplace_back(folder + "/" + children[i].first, first + static_cast<std::int32_t>(i));
    }
  }
  return index;
}

}  // namespace sorvenix::host::testing
