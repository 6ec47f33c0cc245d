// PluginFileAccess: paging through the file-name index (files, list, the
// cursor and its generation).
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {

namespace {

using core::FileIndex;

// Which folders lie within the roots: walks up parent ids until a root
// folder, a folder already decided this page, or the top, then remembers
// the answer for every folder on the way. The memo is a byte per entry id,
// so a page over a large index stays a pass of array reads.
struct Scope {
  enum : std::uint8_t { unknown = 0, outside = 1, inside = 2 };

  const FileIndex& index;
  std::unordered_set<std::int32_t> dirs;
  std::vector<std::uint8_t> known = {};
  std::vector<std::int32_t> trail = {};

  // With parents 9 -> 5 -> 2 and 2 in dirs, contains(9) puts 9 and 5 on the trail and marks both
  // inside; a later file in 5 is answered by its first array read.
  bool contains(std::int32_t folder) {
    // Sized once, on first use; the index's lock, which list() holds for the life of this object,
    // keeps the count from changing.
    if (known.empty()) known.resize(static_cast<std::size_t>(index.count()), unknown);
    trail.clear();
    bool answer = false;
    for (std::int32_t d = folder;;) {
      if (d >= 0 && known[static_cast<std::size_t>(d)] != unknown) {
        answer = known[static_cast<std::size_t>(d)] == inside;
        break;
      }
      if (dirs.contains(d)) {
        answer = true;
        break;
      }
      // Tested after dirs, so that id 0, the index's root, can itself be a root folder; it also
      // keeps a negative parent id from being used as a subscript.
      if (d <= 0) break;
      trail.push_back(d);
      d = index.parent[d];
    }
    // The folder that decided the answer is not on the trail: it was known already, is in dirs, or
    // is the top.
    for (const std::int32_t d : trail) known[static_cast<std::size_t>(d)] = answer ? inside : outside;
    return answer;
  }
};

// The kinds as lower-case extension bytes, tested against names in the
// index's pool without building strings.
struct Extensions {
  std::unordered_set<std::string> bytes;
  std::unordered_set<std::size_t> lengths;

  explicit Extensions(const std::set<std::string>& kinds) {
    for (const auto& kind : kinds) {
      std::string lower = platform::text::lowercase(kind);
      lengths.insert(lower.size());
      bytes.insert(std::move(lower));
    }
  }

  bool contains(std::string_view name) const {
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".profile" has none, "a.tar.gz" has
    // "gz".
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot + 1);
    // Most useful when few lengths are wanted: other names are turned down before a string is
    // built.
    if (!lengths.contains(extension.size())) return false;
    std::string folded(extension);
    for (char& c : folded) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return bytes.contains(folded);
  }
};

// Whether `root` is "/", the index's root, or a folder above it.
bool holdsIndexRoot(const std::string& root, const std::string& indexRoot) {
  // The separator test keeps "/home/ann" from holding "/home/anna".
  return root == "/" || root == indexRoot ||
         (indexRoot.size() > root.size() && indexRoot.compare(0, root.size(), root) == 0 &&
          indexRoot[root.size()] == '/');
}

void addStatus(kit::HostFile& file) {
  struct stat status {};
  if (::lstat(file.path.c_str(), &status) != 0) return;
  file.size = static_cast<std::int64_t>(status.st_size);
  file.modified = static_cast<double>(status.st_mtim.tv_sec) + static_cast<double>(status.st_mtim.tv_nsec) / 1e9;
}

}  // namespace

std::string PluginFileAccess::generation(const std::shared_ptr<core::FileIndex>& index) {
  std::lock_guard guard(mutex_);
  // A freed index locks to null, which differs from the live one passed in, so the epoch rises
  // then too.
  if (lastIndex_.lock() != index) {
    lastIndex_ = index;
    ++epoch_;
  }
  return session_ + "." + std::to_string(epoch_) + "." + std::to_string(index->layoutVersion);
}

std::int64_t PluginFileAccess::start(const std::optional<std::string>& cursor, const std::string& generation) {
  // Id 0 is the index's root folder, so files start at 1.
  if (!cursor) return 1;
  std::vector<std::string_view> pieces;
  const std::string_view text = *cursor;
  const auto colon = text.find(':');
  // Empty pieces are dropped, so "x:", ":5" and "x" all yield one piece and are malformed. A
  // second colon stays in the digits and fails the parse below.
  for (const std::string_view piece :
       {text.substr(0, colon), colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1)}) {
    if (!piece.empty()) pieces.push_back(piece);
  }
  if (pieces.size() != 2) throw kit::RPCError::invalidParams("cursor");
  std::string_view digits = pieces[1];
  // from_chars takes no plus sign. A lone "+" leaves no digits, which it reports as an error.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t position = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), position);
  if (error != std::errc() || end != digits.data() + digits.size() || position <= 0) {
    throw kit::RPCError::invalidParams("cursor");
  }
  // Checked last, so a malformed cursor is reported as such even when its generation is old too.
  if (pieces[0] != generation) throw kit::RPCError::cursorExpired();
  return position;
}

PluginFileAccess::Page PluginFileAccess::list(const std::shared_ptr<core::FileIndex>& indexPointer,
                                              const std::vector<std::string>& roots, const std::set<std::string>& kinds,
                                              const std::optional<std::string>& cursor, std::int64_t limit) {
  // Reading only: beside searches, under the lock held shared.
  const FileIndex& index = *indexPointer;
  std::shared_lock indexGuard(index.lock);
  // Taken under the index's lock, so the layout version in the cursor is the one this page is read
  // with.
  const std::string g = generation(indexPointer);
  const std::int64_t first = start(cursor, g);
  const Extensions extensions(kinds);

  Scope scope{index, {}};
  for (const auto& [path, id] : index.lookupDirs(roots)) scope.dirs.insert(id);
  // A root at or above the index's own root takes in the whole index, which id 0 stands for.
  for (const auto& root : roots) {
    if (holdsIndexRoot(root, index.root)) scope.dirs.insert(0);
  }

  Page page;
  // None of the roots touches the index: an empty last page.
  if (scope.dirs.empty()) return page;
  const std::int64_t count = index.count();
  for (std::int64_t id = first; id < count; ++id) {
    // The tests run from cheap to dear: flags, the remembered folder, the name's bytes, and only
    // then the path, which has to be built.
    if ((index.flags[id] & (FileIndex::dirFlag | FileIndex::deletedFlag)) != 0) continue;
    if (!scope.contains(index.parent[id])) continue;
    if (!kinds.empty() && !extensions.contains(index.nameBytes(id))) continue;
    std::string path = index.path(static_cast<std::int32_t>(id));
    if (!PluginFileAccess::coversAny(roots, path)) continue;
    page.files.push_back(kit::HostFile{.path = std::move(path)});
    // Tested after adding, so a limit of 0 or less still gives one file. With limit 2 and matches
    // at ids 4 and 7, the next page starts at 8. A page filled by the very last match still
    // carries a cursor, and the page after it is empty.
    if (static_cast<std::int64_t>(page.files.size()) >= limit) {
      page.next = g + ":" + std::to_string(id + 1);
      return page;
    }
  }
  return page;
}

kit::HostFilesResult PluginFileAccess::files(const std::vector<std::string>& roots, const std::set<std::string>& kinds,
                                             const std::optional<std::string>& cursor, std::int64_t limit) {
  if (!isReady()) throw kit::RPCError::notReady();
  const auto index = this->index();
  kit::HostFilesResult result;
  if (!index) return result;
  // list() has released the index's lock on return, so the exclusion test and the lstat calls
  // below don't hold up the index's writers.
  Page page = list(index, roots, kinds, cursor, limit);
  // One copy serves the whole page, even if setExclusion() runs meanwhile. Files are removed after
  // paging, so a page may be short or even empty and still have a cursor: only a missing cursor
  // means the end.
  const Exclusion excluded = exclusion();
  for (auto& file : page.files) {
    if (!excluded(file.path)) result.files.push_back(std::move(file));
  }
  // One lstat per file is most of a page's cost: spread it in chunks.
  constexpr std::int64_t chunk = 256;
  const auto count = static_cast<std::int64_t>(result.files.size());
  // Rounded up: 600 files make 3 parts, the last holding 88, and no files make none. Each part
  // writes only its own elements of a vector that no longer grows, so they need no lock.
  platform::concurrentPerform((count + chunk - 1) / chunk, [&](std::int64_t part) {
    for (std::int64_t i = part * chunk; i < std::min(count, (part + 1) * chunk); ++i) {
      addStatus(result.files[static_cast<std::size_t>(i)]);
    }
  });
  result.cursor = std::move(page.next);
  return result;
}

}  // namespace sorvenix::host
