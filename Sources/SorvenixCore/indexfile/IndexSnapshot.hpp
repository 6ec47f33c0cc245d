// IndexSnapshot: the saved form of a FileIndex at one moment, taken under
// the index lock and written to the file without it, so that a save keeps
// searches and the watcher waiting only for the copy of what changes in
// place, not for the write and its flush to disk.
//
// The arrays that only grow between compactions (the names pool, the name
// offsets and name flags, each entry's name and parent, the global name
// order) are shared with the index up to their lengths at that moment:
// appends go beyond those lengths, and a compaction or a new name order
// replaces an array without touching the old one, which the snapshot keeps
// alive. What changes in place (the entry flags, where removals set the
// tombstone bit) and what may move (the stored folded forms) is copied.
//
// Threads: made with the index lock held, shared or alone, by the calling
// thread; afterwards the snapshot is independent of the index, and write()
// needs no lock. One snapshot is written by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

class IndexSnapshot {
 public:
  // Requires: index.lock held by this thread, shared or alone.
  explicit IndexSnapshot(const FileIndex& index);

  // The index's shape when the snapshot was taken.
  const FileIndex::Shape& shape() const { return shape_; }

  // Writes the index file at `path` as FileIndex::save describes: a private
  // temporary file beside it, flushed, then renamed over it. Throws
  // std::system_error (std::filesystem::filesystem_error for the folders);
  // on failure the old file is unchanged and the temporary file removed.
  void write(const std::string& path) const;

 private:
  FileIndex::Shape shape_;
  std::string root_;
  std::uint64_t lastEventId_;
  std::string historyId_;
  Buffer<std::uint8_t> names_;
  std::int64_t namesBytes_;
  Buffer<std::uint32_t> nameStart_;
  Buffer<std::uint8_t> nameFlags_;
  std::int64_t nameCount_;
  Buffer<std::uint32_t> nameId_;
  Buffer<std::int32_t> parent_;
  std::int64_t entryCount_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::uint8_t> unicodeFolded_;
  std::vector<std::int32_t> foldedKeys_;
  std::vector<std::uint64_t> foldedValues_;
  Buffer<std::uint32_t> nameRank_;
  std::int64_t rankedNames_;
};

}  // namespace sorvenix::core
