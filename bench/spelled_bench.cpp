// Romanized spellings over a real path list: builds an index from LIST (one
// path per line, relative to the root, as make-tree.py --list-only prints),
// then times the first prepareSpelledNames() (every name screened, Han names
// spelled, their readings the first looked up in the process) and the record
// search for "bj" (median of 21 runs).
//
//   bench-spelled LIST
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Timing.hpp"

namespace {

constexpr int kRuns = 21;

using sorvenix::core::FileIndex;
using sorvenix::core::IndexLock;
using sorvenix::core::NameBatch;

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Appends every path of the list, making missing parent folders on the way.
void load(FileIndex& index, const std::vector<std::string>& paths) {
  std::unordered_map<std::string, std::int32_t> folders{{"", 0}};
  std::unordered_map<std::string, bool> isFolder;
  for (const std::string& p : paths) {
    for (std::size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      isFolder[p.substr(0, slash)] = true;
    }
  }
  NameBatch batch;
  auto folderId = [&](auto& self, const std::string& path) -> std::int32_t {
    if (auto found = folders.find(path); found != folders.end()) return found->second;
    const std::size_t slash = path.rfind('/');
    const std::int32_t parent = self(self, slash == std::string::npos ? std::string() : path.substr(0, slash));
    batch.reset();
    batch.add(slash == std::string::npos ? path : path.substr(slash + 1), true, false);
    const std::int32_t id = index.append(batch, parent);
    folders.emplace(path, id);
    return id;
  };
  for (const std::string& p : paths) {
    if (isFolder.contains(p)) {
      folderId(folderId, p);
      continue;
    }
    const std::size_t slash = p.rfind('/');
    const std::int32_t parent = folderId(folderId, slash == std::string::npos ? std::string() : p.substr(0, slash));
    batch.reset();
    batch.add(slash == std::string::npos ? p : p.substr(slash + 1), false, false);
    index.append(batch, parent);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-spelled LIST\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "bench-spelled: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && line.back() == '/') line.pop_back();
    if (!line.empty()) paths.push_back(std::move(line));
  }

  FileIndex index("/bench");
  std::unique_lock<IndexLock> hold(index.lock);
  load(index, paths);

  const auto t0 = std::chrono::steady_clock::now();
  index.prepareSpelledNames();
  const double prepareMs = msSince(t0);

  const auto& spelled = index.spelledNames;
  const auto hanNames = static_cast<std::int64_t>(spelled.entries.size());
  std::size_t matched = 0;
  const double matchMs = sorvenix::bench::medianMilliseconds(kRuns, [&] { matched = spelled.records("bj").size(); });

  std::printf("entries: %lld\n", static_cast<long long>(index.count()));
  std::printf("names: %lld\n", static_cast<long long>(index.nameCount()));
  std::printf("han_names: %lld\n", static_cast<long long>(hanNames));
  std::printf("records: %zu\n", spelled.recordCount());
  std::printf("prepare_ms: %.1f\n", prepareMs);
  std::printf("bj_records: %zu\n", matched);
  std::printf("runs: %d\n", kRuns);
  std::printf("match_us: %.1f\n", matchMs * 1000);
  std::fprintf(stderr, "(goal: prepare_ms under %.1f)\n", 50 + 0.02 * static_cast<double>(hanNames));
  return 0;
}
