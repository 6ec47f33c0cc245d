// bench-index-build LIST [--repeat N]: builds a FileIndex in memory from a path list (PathList.hpp)
// the way the scanner does: one
// NameBatch per folder listing, a folder appended before its contents, the
// index lock taken around each append. Prints:
//   runs                       timed builds, and timed look-ups
//   entries                    entries in the index
//   append_ns_per_entry        FileIndex::append under the lock, per entry, one thread, median of the builds
//                              (filling the NameBatch is the producer's work and not timed)
//   allocated_bytes_per_entry  sum of allocatedBytes() after trimCapacity(), per entry
//   lookup_ns_per_path         lookupDirs of 100,000 folder paths, warm, median of the calls
//   load_ms                    FileIndex::load of the saved index (its file in the page cache), median of 9
//   load_floor_ms              the same file read with pread in 2 MiB pieces into fresh memory (huge
//                              pages asked for, as the index's buffers do) by the compute pool (8
//                              threads on 8 processors), each piece passed over once right after its
//                              read; median of 9, each run right before a load_ms run
//   load_ratio                 load_ms / load_floor_ms
//   compact_ms                 compact() after tombstoning 10% of the entries
//
// bench-index-build --read-floor FILE reads FILE once as load_floor_ms does
// and exits: what a process that loads FILE cannot beat.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "PathList.hpp"
#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Timing.hpp"
#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/indexfile/IndexFileChecks.hpp"
#include "SorvenixCore/indexfile/IndexFileReader.hpp"

using sorvenix::core::FileIndex;
using sorvenix::core::NameBatch;

namespace {

constexpr const char* kRoot = "/data";
const std::size_t kLookupPaths = sorvenix::bench::sized<std::size_t>(100'000, 1'000);
// Builds timed, and warm look-ups timed; each figure is their median.
constexpr int kRuns = 5;

struct Node {
  std::string_view name;
  bool isDir = false;
  std::vector<std::int32_t> children;
};

// The tree the list describes; node 0 is the root.
std::vector<Node> buildTree(const std::string& list) {
  std::vector<Node> nodes(1);
  nodes[0].isDir = true;
  std::unordered_map<std::string_view, std::int32_t> folders;  // relative folder path -> node
  folders.reserve(1 << 18);
  folders.emplace(std::string_view(), 0);
  auto nodeFor = [&](std::string_view path, bool dir) -> std::int32_t {
    std::size_t start = 0;
    std::int32_t current = 0;
    while (true) {
      const std::size_t slash = path.find('/', start);
      const bool last = slash == std::string_view::npos;
      const std::string_view prefix = last ? path : path.substr(0, slash);
      const std::string_view name = prefix.substr(start);
      if (!last || dir) {
        auto [it, added] = folders.emplace(prefix, 0);
        if (added) {
          it->second = static_cast<std::int32_t>(nodes.size());
          nodes.push_back({name, true, {}});
          nodes[current].children.push_back(it->second);
        }
        current = it->second;
        nodes[current].isDir = true;
      } else {
        if (folders.contains(prefix)) return folders[prefix];  // also a folder
        const auto id = static_cast<std::int32_t>(nodes.size());
        nodes.push_back({name, false, {}});
        nodes[current].children.push_back(id);
        return id;
      }
      if (last) return current;
      start = slash + 1;
    }
  };
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string_view line(list.data() + at, end - at);
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (!line.empty()) nodeFor(line, false);
    at = end + 1;
  }
  return nodes;
}

double nsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// Appends the tree listing by listing, breadth first, as the scanner does;
// returns the nanoseconds spent in FileIndex::append (with its lock).
double build(const std::vector<Node>& nodes, FileIndex& index) {
  std::vector<std::int32_t> entryOf(nodes.size(), -1);
  entryOf[0] = 0;
  std::vector<std::int32_t> queue{0};  // folders in the order their listings are read
  NameBatch batch;
  double appendNs = 0;
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const Node& folder = nodes[queue[q]];
    if (folder.children.empty()) continue;
    batch.reset();
    for (std::int32_t c : folder.children) batch.add(nodes[c].name, nodes[c].isDir, false);
    const auto t0 = std::chrono::steady_clock::now();
    std::int32_t first;
    {
      std::lock_guard guard(index.lock);
      first = index.append(batch, entryOf[queue[q]]);
    }
    appendNs += nsSince(t0);
    for (std::size_t k = 0; k < folder.children.size(); ++k) {
      const std::int32_t c = folder.children[k];
      entryOf[c] = first + static_cast<std::int32_t>(k);
      if (nodes[c].isDir) queue.push_back(c);
    }
  }
  return appendNs;
}

// What a load cannot beat: the file's bytes copied into fresh memory in the
// pieces, with the threads (the compute pool, 8 on an 8-processor machine)
// and the kind of memory (aligned huge pages asked for) the loader's buffers use, each piece
// looked at once (a count of 0 bytes) while it is in the cache. Returns its
// milliseconds (the memory is given back outside them), or -1.
double readFloor(const std::string& file) {
  constexpr auto kPiece = static_cast<std::size_t>(sorvenix::core::IndexFileReader::pieceBytes);
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  fstat(fd, &st);
  const auto bytes = static_cast<std::size_t>(st.st_size);
  auto memory = sorvenix::core::Buffer<unsigned char>::withCapacity(st.st_size);  // the loader's kind of memory
  unsigned char* const into = memory.data();
  std::atomic<std::int64_t> zeros{0};
  const auto pieces = static_cast<std::int64_t>((bytes + kPiece - 1) / kPiece);
  sorvenix::platform::concurrentPerform(pieces, [&](std::int64_t k) {
    const std::size_t at = static_cast<std::size_t>(k) * kPiece;
    const std::size_t n = std::min(kPiece, bytes - at);
    for (std::size_t done = 0; done < n;) {
      const ssize_t got = pread(fd, into + at + done, n - done, static_cast<off_t>(at + done));
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    zeros.fetch_add(sorvenix::core::zeroBytes(into, static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + n)),
                    std::memory_order_relaxed);
  });
  close(fd);
  const double ms = nsSince(t0) / 1e6;
  // The pass's result, so that it is not optimised away.
  if (zeros.load() < 0) std::fprintf(stderr, "bench-index-build: the floor read nothing\n");
  return ms;
}

struct LoadFigures {
  double loadMs = -1;
  double floorMs = -1;
};

// Saves the index into a fresh folder and times loading it back beside the
// floor, alternately: the medians of nine of each, or -1 when a load fails.
LoadFigures loadMilliseconds(const FileIndex& index) {
  char folder[] = "/tmp/bench-index-build-XXXXXX";
  if (!mkdtemp(folder)) return {};
  const std::string file = std::string(folder) + "/index.bin";
  index.save(file);
  bool loaded = true;
  std::vector<double> loads;
  std::vector<double> floors;
  for (int run = 0; run < 9; ++run) {
    floors.push_back(readFloor(file));
    std::unique_ptr<FileIndex> copy;  // freed outside the timed part
    loads.push_back(sorvenix::bench::millisecondsOf([&] { copy = FileIndex::load(file); }));
    loaded &= copy != nullptr;
  }
  unlink(file.c_str());
  rmdir(folder);
  if (!loaded) {
    std::fprintf(stderr, "bench-index-build: the saved index did not load\n");
    return {};
  }
  return {sorvenix::bench::median(std::move(loads)), sorvenix::bench::median(std::move(floors))};
}

}  // namespace

int main(int argc, char** argv) {
  // The floor as a whole process, for setting beside whole-process figures.
  if (argc == 3 && std::string_view(argv[1]) == "--read-floor") return readFloor(argv[2]) < 0 ? 1 : 0;
  const auto args = sorvenix::bench::listArguments(argc, argv, "bench-index-build");
  if (!args) return 2;
  const auto list = sorvenix::bench::readPathList(*args);
  if (!list) return 1;
  const std::vector<Node> nodes = buildTree(*list);

  // The median of the builds; the last one is kept for the figures below.
  std::unique_ptr<FileIndex> built;
  const double appendNs = sorvenix::bench::medianOf(kRuns, [&] {
    built.reset();
    built = std::make_unique<FileIndex>(kRoot);
    return build(nodes, *built);
  });
  FileIndex& index = *built;

  std::unique_lock guard(index.lock);
  const std::int64_t entries = index.count();
  index.trimCapacity();
  std::int64_t allocated = 0;
  for (const auto& row : index.allocatedBytes()) allocated += row.bytes;

  // 100,000 folder paths (cycling when the tree has fewer), in a shuffled order.
  std::vector<std::int32_t> folderIds;
  for (std::int64_t i = 1; i < entries; ++i) {
    if (index.isDir(i)) folderIds.push_back(static_cast<std::int32_t>(i));
  }
  std::mt19937_64 random(42);
  std::shuffle(folderIds.begin(), folderIds.end(), random);
  std::vector<std::string> paths;
  paths.reserve(kLookupPaths);
  for (std::size_t k = 0; k < kLookupPaths && !folderIds.empty(); ++k) {
    paths.push_back(index.path(folderIds[k % folderIds.size()]));
  }
  const auto warm = index.lookupDirs(paths);
  // The median of warm calls.
  std::unordered_map<std::string, std::int32_t> found;
  const double lookupNs = sorvenix::bench::medianOf(kRuns, [&] {
    found = {};
    const auto t1 = std::chrono::steady_clock::now();
    found = index.lookupDirs(paths);
    return nsSince(t1) / static_cast<double>(std::max<std::size_t>(1, paths.size()));
  });
  if (found.size() != warm.size() || found.size() != std::min(paths.size(), folderIds.size())) {
    std::fprintf(stderr, "bench-index-build: lookups found %zu of %zu paths\n", found.size(), paths.size());
    return 1;
  }

  const LoadFigures load = loadMilliseconds(index);
  if (load.loadMs < 0) return 1;

  // Tombstone random entries, subtrees included, until 10% are gone.
  std::uniform_int_distribution<std::int32_t> pick(1, static_cast<std::int32_t>(entries - 1));
  while (index.deletedCount < entries / 10) {
    std::vector<std::int32_t> ids;
    for (int k = 0; k < 1000; ++k) ids.push_back(pick(random));
    index.markDeleted(ids, true);
  }
  const auto t2 = std::chrono::steady_clock::now();
  index.compact();
  const double compactMs = nsSince(t2) / 1e6;

  std::printf("runs: %d\n", kRuns);
  std::printf("entries: %lld\n", static_cast<long long>(entries));
  std::printf("append_ns_per_entry: %.1f\n", appendNs / static_cast<double>(entries));
  std::printf("allocated_bytes_per_entry: %.1f\n", static_cast<double>(allocated) / static_cast<double>(entries));
  std::printf("lookup_ns_per_path: %.1f\n", lookupNs);
  std::printf("load_ms: %.1f\n", load.loadMs);
  std::printf("load_floor_ms: %.1f\n", load.floorMs);
  std::printf("load_ratio: %.2f\n", load.loadMs / load.floorMs);
  std::printf("compact_ms: %.1f\n", compactMs);
  return 0;
}
