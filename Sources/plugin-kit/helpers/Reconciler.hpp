// Reconciler: keeps an indexer plug-in's own index in step with the files
// the host lets it see. listAll lists every file through "host.files";
// plan compares a fresh list with the known files; moves finds moves inside
// a batch of file changes; isRemoved tells whether a removal covers a path.
//
// A move is recognised without file identities: a file that disappeared and
// one that appeared with the same size and modification time, when that
// pair is unique on both sides (files lacking either value never pair; 0.0
// and -0.0 are the same time, a NaN matches nothing). Moves come sorted by
// their old path in Unicode scalar order of the canonical form (NFC), the
// relative order of equal ones kept.
//
// Threads: no state; every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin-kit/plugin/SorvenixHost.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::kit::Reconciler {

struct Move {
  std::string from = {};  // the known path that disappeared
  HostFile to = {};       // the file as it is now
  friend bool operator==(const Move&, const Move&) = default;
};

struct Plan {
  std::vector<HostFile> added = {};       // in the order of the current list
  std::vector<HostFile> changed = {};     // the current records, in current order
  std::vector<std::string> removed = {};  // in the order of the known list
  std::vector<Move> moved = {};           // sorted by from
  bool isEmpty() const { return added.empty() && changed.empty() && removed.empty() && moved.empty(); }
  friend bool operator==(const Plan&, const Plan&) = default;
};

// What to do to known to make it equal to current. A path known twice counts
// from its first occurrence (and, when gone, is a removal twice).
Plan plan(const std::vector<HostFile>& current, const std::vector<HostFile>& known);

// Moves inside a batch: "removed" changes (of paths known returns a file
// for) paired with "created" ones; folder changes never pair. rest is the
// batch without the changes of the moves' paths (folder changes always
// stay); without moves it is the batch unchanged.
struct MovesInBatch {
  std::vector<Move> moves = {};
  std::vector<FileChange> rest = {};
};
MovesInBatch moves(const std::vector<FileChange>& changes,
                   const std::function<std::optional<HostFile>(const std::string& path)>& known);

// True when change removes path: the path itself, or a path below a removed
// folder.
bool isRemoved(const std::string& path, const FileChange& change);

// One page of the file list: (cursor, limit) -> the page.
using PageSource = std::function<HostFilesResult(const std::optional<std::string>& cursor, std::int64_t limit)>;

// Every file the host lets the plug-in see, page by page (pageSize is sent
// as it is). When the host's index is not ready yet it waits retryDelay
// seconds and asks for the same page again, for as long as it takes; when
// the cursor expired it starts over, at most maxRestarts times in the call.
// Errors: CancellationError when the task is cancelled (checked before the
// first page, after each page with a cursor and after each wait),
// RPCError::cursorExpired after more than maxRestarts expiries, any other
// error of the host or the connection unchanged.
// Requires: retryDelay finite and >= 0.
std::vector<HostFile> listAll(SorvenixHost& host, std::int64_t pageSize = 1000, double retryDelay = 1.0,
                              int maxRestarts = 3);
std::vector<HostFile> listAll(const PageSource& pages, std::int64_t pageSize, double retryDelay, int maxRestarts);

}  // namespace sorvenix::kit::Reconciler
