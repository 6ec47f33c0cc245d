// Builds an index from a list of relative paths (one per line, as
// shared/bench/make-tree.py --list-only prints), for the benchmarks.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::bench {

// Appends every path of the list, creating the folders on the way (a folder
// before its contents). False when the list cannot be read.
// Requires: index.lock held.
inline bool loadPathList(const char* listPath, core::FileIndex& index) {
  std::ifstream in(listPath);
  if (!in) return false;
  std::unordered_map<std::string, std::int32_t> folders{{"", 0}};
  core::NameBatch batch;
  auto appendOne = [&](std::string_view name, bool isDir, std::int32_t parent) {
    batch.reset();
    batch.add(name, isDir, false);
    return index.append(batch, parent);
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::int32_t parent = 0;
    std::size_t start = 0;
    for (std::size_t slash = line.find('/'); slash != std::string::npos; slash = line.find('/', start)) {
      const std::string prefix = line.substr(0, slash);
      auto [it, isNew] = folders.try_emplace(prefix, 0);
      if (isNew) it->second = appendOne(std::string_view(line).substr(start, slash - start), true, parent);
      parent = it->second;
      start = slash + 1;
    }
    if (!folders.contains(line)) appendOne(std::string_view(line).substr(start), false, parent);
  }
  return true;
}

}  // namespace sorvenix::bench
