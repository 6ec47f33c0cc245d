// bench-files LIST: one 10,000-file page of the plug-in file listing over an
// index of the list's paths (shared/bench/make-tree.py --list-only), the
// root being the folder whose subtree is closest to a tenth of the index.
// Prints list_page_ms_p50.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "PathList.hpp"
#include "plugin-host/PluginFileAccess.hpp"

namespace {

using sorvenix::core::FileIndex;

// The folder whose subtree holds the entry count closest to a tenth.
std::int32_t tenthFolder(const FileIndex& index) {
  const std::int64_t count = index.count();
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(count), 1);
  for (std::int64_t id = count - 1; id > 0; --id)
    sizes[static_cast<std::size_t>(index.parent[id])] += sizes[static_cast<std::size_t>(id)];
  std::int32_t best = 0;
  for (std::int64_t id = 1; id < count; ++id) {
    if (!index.isDir(id)) continue;
    if (std::llabs(sizes[static_cast<std::size_t>(id)] - count / 10) <
        std::llabs(sizes[static_cast<std::size_t>(best)] - count / 10)) {
      best = static_cast<std::int32_t>(id);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench-files LIST\n");
    return 2;
  }
  auto index = std::make_shared<FileIndex>("/bench-files-root");
  std::string root;
  {
    std::lock_guard guard(index->lock);
    if (!sorvenix::bench::loadPathFile(argv[1], *index)) {
      std::fprintf(stderr, "bench-files: cannot read %s\n", argv[1]);
      return 1;
    }
    root = index->path(tenthFolder(*index));
  }
  sorvenix::host::PluginFileAccess access([index] { return index; }, nullptr, nullptr);
  std::vector<double> times;
  std::size_t listed = 0;
  for (int run = 0; run < 21; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto page = access.files({root}, {}, std::nullopt, 10'000);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    listed = page.files.size();
  }
  std::sort(times.begin(), times.end());
  std::fprintf(stderr, "bench-files: %lld entries, root %s, %zu files per page\n",
               static_cast<long long>(index->count()), root.c_str(), listed);
  std::printf("list_page_ms_p50: %.3f\n", times[times.size() / 2]);
  return 0;
}
