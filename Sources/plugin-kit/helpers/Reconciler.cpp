/*
 * Compares file lists and change batches to find what an index must add, update, drop or rename.
 * Both plan() and moves() first collect files that vanished and files that appeared, then give
 * them to the same pairing step, which turns unique matches into moves and leaves the rest as they
 * were. The list for such a comparison can come from listAll(), which gathers pages until one
 * arrives without a cursor. Files are matched by path first; size and time matter for moves only
 * when the path is missing on one side.
 */
#include "plugin-kit/helpers/Reconciler.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_map>

#include "Platform/Text/Text.hpp"
#include "plugin-kit/tasks/Task.hpp"

namespace sorvenix::kit::Reconciler {
namespace {

// Size and modification time, the only identity a file has here.
struct Key {
  std::int64_t size;
  double modified;  // never NaN; -0.0 stored as 0.0
  friend bool operator==(const Key&, const Key&) = default;
};
struct KeyHash {
  std::size_t operator()(const Key& key) const {
    // Equal keys must hash alike, which is why keyOf() folds the two zeros into one before a key
    // gets here.
    return std::hash<std::int64_t>()(key.size) * 31 + std::hash<double>()(key.modified);
  }
};

std::optional<Key> keyOf(const HostFile& file) {
  // A file without a key stays out of the index, so it can only end up as gone or fresh, never in
  // a move.
  if (!file.size || !file.modified || std::isnan(*file.modified)) return std::nullopt;
  return Key{*file.size, *file.modified == 0 ? 0.0 : *file.modified};
}

using Indices = std::unordered_map<Key, std::vector<std::size_t>, KeyHash>;

Indices byKey(const std::vector<HostFile>& files) {
  Indices indices;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const auto key = keyOf(files[i])) indices[*key].push_back(i);
  }
  return indices;
}

// The platform's string order: Unicode scalars of the canonical form.
std::string orderKey(const std::string& path) {
  // ASCII text is already in canonical form, so the conversion can be skipped.
  return platform::text::isASCII(path) ? path : platform::text::nfc(path);
}

struct Pairing {
  std::vector<Move> moves;
  std::vector<HostFile> gone;
  std::vector<HostFile> fresh;
};

// Pairs only keys that occur once on each side. With removed a (10 bytes, time 5), b and c (both
// 20, 7) and added x (10, 5) and y (20, 7), a moves to x; b and c stay gone and y stays fresh,
// since either could have become y.
Pairing pairMoves(const std::vector<HostFile>& removed, const std::vector<HostFile>& added) {
  const Indices removedByKey = byKey(removed);
  const Indices addedByKey = byKey(added);
  std::vector<bool> removedPaired(removed.size()), addedPaired(added.size());
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // (removed, added)
  for (const auto& [key, r] : removedByKey) {
    if (r.size() != 1) continue;
    const auto match = addedByKey.find(key);
    if (match == addedByKey.end() || match->second.size() != 1) continue;
    pairs.emplace_back(r[0], match->second[0]);
    removedPaired[r[0]] = addedPaired[match->second[0]] = true;
  }
  // Hash order is no order: start from the removed list's, then sort.
  std::sort(pairs.begin(), pairs.end());
  std::vector<std::pair<std::string, Move>> keyed;
  for (const auto& [r, a] : pairs) keyed.emplace_back(orderKey(removed[r].path), Move{removed[r].path, added[a]});
  // Stable, so paths with the same canonical form keep the order of the removed list that the
  // index sort established.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Pairing pairing;
  for (auto& [key, move] : keyed) pairing.moves.push_back(std::move(move));
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (!removedPaired[i]) pairing.gone.push_back(removed[i]);
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (!addedPaired[i]) pairing.fresh.push_back(added[i]);
  }
  return pairing;
}

// Two absent times are equal, an absent and a present one are not. A NaN on both sides counts as
// different, so plan() reports such a file as changed on each comparison.
bool sameTime(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;  // NaN never equals
}

}  // namespace

Plan plan(const std::vector<HostFile>& current, const std::vector<HostFile>& known) {
  std::unordered_map<std::string, const HostFile*> knownByPath;
  // The map points into known, which must not change while the map is in use.
  for (const HostFile& file : known) knownByPath.emplace(file.path, &file);  // the first stays
  std::set<std::string> currentPaths;
  for (const HostFile& file : current) currentPaths.insert(file.path);

  Plan result;
  std::vector<HostFile> addedCandidates, removedCandidates;
  for (const HostFile& file : current) {
    const auto found = knownByPath.find(file.path);
    if (found == knownByPath.end()) {
      addedCandidates.push_back(file);
    } else if (file.size != found->second->size || !sameTime(file.modified, found->second->modified)) {
      result.changed.push_back(file);
    }
  }
  for (const HostFile& file : known) {
    // Walks the list rather than the map, so a path known twice becomes two candidates. If both
    // records share size and time, their key is no longer unique and neither can pair.
    if (!currentPaths.contains(file.path)) removedCandidates.push_back(file);
  }
  Pairing pairing = pairMoves(removedCandidates, addedCandidates);
  result.added = std::move(pairing.fresh);
  for (const HostFile& file : pairing.gone) result.removed.push_back(file.path);
  result.moved = std::move(pairing.moves);
  return result;
}

MovesInBatch moves(const std::vector<FileChange>& changes,
                   const std::function<std::optional<HostFile>(const std::string& path)>& known) {
  std::vector<HostFile> removedCandidates, addedCandidates;
  for (const FileChange& change : changes) {
    if (change.folder == true) continue;
    if (change.change == FileChange::Kind::created) {
      addedCandidates.push_back(HostFile{change.path, change.size, change.modified});
    } else if (change.change == FileChange::Kind::removed) {
      // A removal is matched by the size and time of the known record. That record must carry the
      // path asked for, because its path becomes the move's origin and is what filters rest below.
      // Without a record the removal simply stays in rest.
      if (auto file = known(change.path)) removedCandidates.push_back(std::move(*file));
    }
  }
  Pairing pairing = pairMoves(removedCandidates, addedCandidates);
  if (pairing.moves.empty()) return {{}, changes};
  // Filled before the moves are handed to the result, since it needs their paths.
  std::set<std::string> touched;
  for (const Move& move : pairing.moves) {
    touched.insert(move.from);
    touched.insert(move.to.path);
  }
  MovesInBatch result{std::move(pairing.moves), {}};
  for (const FileChange& change : changes) {
    // Filters by path, not by kind: if a moves to b and the batch also holds a modification of b,
    // that change is dropped too, as the move already carries the file's record.
    if (change.folder == true || !touched.contains(change.path)) result.rest.push_back(change);
  }
  return result;
}

bool isRemoved(const std::string& path, const FileChange& change) {
  if (change.change != FileChange::Kind::removed) return false;
  if (path == change.path) return true;
  if (change.folder != true) return false;
  // The closing slash keeps the match on folder borders: removing "/a" covers "/a/b" but not
  // "/ab".
  const std::string prefix = change.path.ends_with('/') ? change.path : change.path + "/";
  return path.starts_with(prefix);
}

std::vector<HostFile> listAll(SorvenixHost& host, std::int64_t pageSize, double retryDelay, int maxRestarts) {
  return listAll(
      [&host](const std::optional<std::string>& cursor, std::int64_t limit) { return host.files(cursor, limit); },
      pageSize, retryDelay, maxRestarts);
}

std::vector<HostFile> listAll(const PageSource& pages, std::int64_t pageSize, double retryDelay, int maxRestarts) {
  std::vector<HostFile> files;
  std::optional<std::string> cursor;
  int restarts = 0;
  checkCancellation();
  for (;;) {
    try {
      HostFilesResult page = pages(cursor, pageSize);
      files.insert(files.end(), std::make_move_iterator(page.files.begin()), std::make_move_iterator(page.files.end()));
      // A last page returns at once, even if the task was cancelled meanwhile, because the list is
      // complete.
      if (!page.cursor) return files;
      checkCancellation();
      cursor = std::move(page.cursor);
    } catch (const RPCError& error) {
      if (error == RPCError::notReady()) {
        // Cuts the delay to whole nanoseconds. Cursor and files are untouched, so the next round
        // asks for the same page and nothing is listed twice.
        sleep(std::chrono::duration<double>(std::trunc(retryDelay * 1e9) / 1e9));
        checkCancellation();
      } else if (error == RPCError::cursorExpired()) {
        // The count covers the whole call and is not reset by successful pages. With a limit of 3
        // the fourth expiry is rethrown; with 0 the first one is.
        if (restarts + 1 > maxRestarts) throw;
        ++restarts;
        // The new listing begins at the first page, so keeping the files gathered so far would
        // duplicate them.
        files.clear();
        checkCancellation();
        cursor.reset();
      } else {
        throw;
      }
    }
  }
}

}  // namespace sorvenix::kit::Reconciler
