// Path lists for the benchmarks: relative paths, one per line, as
// shared/bench/make-tree.py --list-only prints them.
//
//     bench-x LIST [--repeat N]
//
// With --repeat N the list is read N times, each copy under a top folder of
// its own (r1/, r2/, ...), so one list gives N times the entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::bench {

struct ListArguments {
  const char* list = nullptr;
  int repeat = 1;
};

// "LIST [--repeat N]", or nullopt after printing the usage line.
inline std::optional<ListArguments> listArguments(int argc, char** argv, const char* program) {
  ListArguments out;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      out.repeat = std::atoi(argv[++i]);
    } else if (argv[i][0] != '-' && out.list == nullptr) {
      out.list = argv[i];
    } else {
      out.list = nullptr;
      break;
    }
  }
  if (out.list == nullptr || out.repeat < 1) {
    std::fprintf(stderr, "usage: %s LIST [--repeat N]\n", program);
    return std::nullopt;
  }
  return out;
}

// The list's text, `repeat` copies of it (with more than one, each line of
// copy k starts with "rk/"); nullopt when the list cannot be read.
inline std::optional<std::string> readPathList(const ListArguments& args) {
  std::ifstream in(args.list, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", args.list);
    return std::nullopt;
  }
  const std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (args.repeat == 1) return list;
  std::string out;
  for (int r = 1; r <= args.repeat; ++r) {
    const std::string prefix = "r" + std::to_string(r) + "/";
    std::size_t at = 0;
    while (at < list.size()) {
      std::size_t end = list.find('\n', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) {
        out += prefix;
        out.append(list, at, end - at);
        out += '\n';
      }
      at = end + 1;
    }
  }
  return out;
}

// Appends every path of the list text, creating the folders on the way (a
// folder before its contents). Requires: index.lock held.
inline void loadPathList(std::string_view list, core::FileIndex& index) {
  std::unordered_map<std::string_view, std::int32_t> folders{{"", 0}};
  core::NameBatch batch;
  auto appendOne = [&](std::string_view name, bool isDir, std::int32_t parent) {
    batch.reset();
    batch.add(name, isDir, false);
    return index.append(batch, parent);
  };
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string_view::npos) end = list.size();
    const std::string_view line = list.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::int32_t parent = 0;
    std::size_t start = 0;
    for (std::size_t slash = line.find('/'); slash != std::string_view::npos; slash = line.find('/', start)) {
      auto [it, isNew] = folders.try_emplace(line.substr(0, slash), 0);
      if (isNew) it->second = appendOne(line.substr(start, slash - start), true, parent);
      parent = it->second;
      start = slash + 1;
    }
    if (!folders.contains(line)) appendOne(line.substr(start), false, parent);
  }
}

// Reads the list at `path` once and appends it (see loadPathList); false
// when it cannot be read. Requires: index.lock held.
inline bool loadPathFile(const char* path, core::FileIndex& index) {
  const auto list = readPathList(ListArguments{path, 1});
  if (!list) return false;
  loadPathList(*list, index);
  return true;
}

}  // namespace sorvenix::bench
