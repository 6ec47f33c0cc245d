/*
 * Walks the whole index under its lock, either to write every live path to a file or to count what
 * lies below chosen folders. dumpPaths() gathers paths in a buffer and hands full blocks to
 * writeAll(). subtreeCounts() splits its text into selectors, turns each into folder ids with
 * rootsOf(), and spreads marks from those ids down the tree.
 */
#include "sorvenix-cli/IndexCommands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace sorvenix::cli {
namespace {

// 4 << 20 is 4194304 bytes, the size a buffer must exceed before it is written out.
constexpr std::size_t dumpBlock = 4 << 20;

// write() may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. An interrupted call is repeated; any other failure returns its errno, with the earlier
// parts already in the file.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

bool isLive(const core::FileIndex& index, std::int32_t id) {
  return (index.flags[id] & core::FileIndex::deletedFlag) == 0;
}

bool isLiveFolder(const core::FileIndex& index, std::int32_t id) {
  return (index.flags[id] & (core::FileIndex::dirFlag | core::FileIndex::deletedFlag)) == core::FileIndex::dirFlag;
}

// "name:src" scans all entries and may return many folders, or none; a path returns at most one.
// The caller must hold the index lock.
std::vector<std::int32_t> rootsOf(core::FileIndex& index, std::string_view specification) {
  std::vector<std::int32_t> roots;
  if (specification.starts_with("name:")) {
    const std::string_view name = specification.substr(5);
    for (std::int32_t id = 1; id < index.count(); ++id) {
      if (isLiveFolder(index, id) && index.nameBytes(id) == name) roots.push_back(id);
    }
    return roots;
  }
  const std::string paths[] = {std::string(specification)};
  const auto found = index.lookupDirs(paths);
  if (const auto it = found.find(paths[0]); it != found.end()) roots.push_back(it->second);
  return roots;
}

}  // namespace

int dumpPaths(core::FileIndex& index, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = 0;
  std::string buffer;
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    // The extra 4096 bytes leave room for the path that crosses the block size, so the buffer
    // seldom has to grow.
    buffer.reserve(dumpBlock + 4096);
    // A failed write ends the walk, and the error then also skips the final write below.
    for (std::int32_t id = 1; id < index.count() && error == 0; ++id) {
      if (!isLive(index, id)) continue;
      buffer += index.path(id);
      buffer += '\n';
      if (buffer.size() > dumpBlock) {
        error = writeAll(fd, buffer);
        buffer.clear();
      }
    }
  }
  // Writes the last, partly filled block once the lock is free, so others need not wait for it.
  if (error == 0) error = writeAll(fd, buffer);
  // close() can report a write error that was delayed until then. An earlier error takes
  // precedence, and EINTR is ignored because Linux has released the descriptor by that point.
  if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

std::vector<std::string> subtreeCounts(core::FileIndex& index, std::string_view text) {
  std::vector<std::string_view> specifications;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) specifications.push_back(text.substr(start, end - start));
    start = end + 1;
  }

  std::vector<std::string> lines;
  std::lock_guard<core::IndexLock> held(index.lock);
  std::vector<std::uint8_t> marked;
  for (const std::string_view specification : specifications) {
    const std::vector<std::int32_t> roots = rootsOf(index, specification);
    // Cleared for each selector, so that overlapping selectors do not affect each other's counts.
    marked.assign(static_cast<std::size_t>(index.count()), 0);
    for (const std::int32_t root : roots) marked[static_cast<std::size_t>(root)] = 1;
    // Parents have lower ids than their children: one forward pass marks
    // every subtree.
    std::int64_t count = 0;
    // With folder 5 selected, entry 8 under it is marked and counted, then entry 12 under 8.
    // Folder 5 itself counts only if its own parent is marked. When 5 and 8 are both selected,
    // each entry below them still counts once.
    for (std::int32_t id = 1; id < index.count(); ++id) {
      if (!marked[static_cast<std::size_t>(index.parent[id])]) continue;
      // Set for deleted entries too, though they are not counted, so that the mark reaches
      // whatever still hangs below them.
      marked[static_cast<std::size_t>(id)] = 1;
      if (isLive(index, id)) ++count;
    }
    lines.push_back(std::to_string(count) + "\t" + std::to_string(roots.size()) + "\t" + std::string(specification));
  }
  return lines;
}

}  // namespace sorvenix::cli
