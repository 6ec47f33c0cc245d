// FileIndex::save and FileIndex::load: the index file. Its layout, and what
// the loader rejects, are described in FileIndexFile.md beside this file.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/indexfile/IndexFileChecks.hpp"
#include "SorvenixCore/indexfile/IndexFileFormat.hpp"
#include "SorvenixCore/indexfile/IndexFileReader.hpp"
#include "SorvenixCore/indexfile/IndexSnapshot.hpp"

namespace sorvenix::core {

// Writes a FileIndex to disk through an IndexSnapshot and builds one back from such a file.
// Loading first locates the sections in file order and compares their counts, then queues range
// checks that run while the large sections are read, and last tests what no single range can show.
// Only after that are the buffers moved into a new index. A failed check of sections 1 to 11
// yields no index at all, while a bad name order is dropped and the rest still loads. The deleted
// and live folder counts are gathered during the flags check, so no second pass over the entries
// is needed.
static_assert(std::endian::native == std::endian::little, "index.bin is little-endian and copied as is");

namespace {

// ---- loading ----

// The buffer sections in the order locateSections and locateNameOrder
// queue them with the reader.
enum BufferSection : std::size_t { kNames, kNameStart, kNameFlags, kNameId, kParent, kFlags, kNameRank };

// The saved name order, when its sections read and hold together; its
// elements are read by the reader's finish().
std::optional<Buffer<std::uint32_t>> locateNameOrder(IndexFileReader& reader) {
  auto ranks = reader.buffer<std::uint32_t>();
  if (!ranks) return std::nullopt;
  // The ranks count only when the section after them holds exactly one value, the mark. A missing
  // or different mark gives the same answer as no ranks, and the caller goes on without a name
  // order.
  const auto mark = reader.array<std::vector<std::uint32_t>>();
  if (!mark || mark->size() != 1 || (*mark)[0] != indexfile::nameOrderMark) return std::nullopt;
  return ranks;
}

// Sections 1 to 11; the large ones are read by the reader's finish().
std::optional<IndexFileSections> locateSections(IndexFileReader& reader) {
  // Each call takes the next section, so the calls must keep the file's order, and the order of
  // the large ones must also match BufferSection, whose values number them for checkPieces.
  IndexFileSections s;
  auto root = reader.array<std::string>();
  if (!root) return std::nullopt;
  s.root = std::move(*root);
  auto names = reader.buffer<std::uint8_t>();
  if (!names) return std::nullopt;
  s.names = std::move(*names);
  auto nameStart = reader.buffer<std::uint32_t>();
  if (!nameStart) return std::nullopt;
  s.nameStart = std::move(*nameStart);
  auto nameFlags = reader.buffer<std::uint8_t>();
  if (!nameFlags) return std::nullopt;
  s.nameFlags = std::move(*nameFlags);
  auto nameId = reader.buffer<std::uint32_t>();
  if (!nameId) return std::nullopt;
  s.nameId = std::move(*nameId);
  auto parent = reader.buffer<std::int32_t>();
  if (!parent) return std::nullopt;
  s.parent = std::move(*parent);
  auto flags = reader.buffer<std::uint8_t>();
  if (!flags) return std::nullopt;
  s.flags = std::move(*flags);
  auto folded = reader.array<std::vector<std::uint8_t>>();
  if (!folded) return std::nullopt;
  s.unicodeFolded = std::move(*folded);
  auto keys = reader.array<std::vector<std::int32_t>>();
  if (!keys) return std::nullopt;
  s.foldedKeys = std::move(*keys);
  auto values = reader.array<std::vector<std::uint64_t>>();
  if (!values) return std::nullopt;
  s.foldedValues = std::move(*values);
  auto historyId = reader.array<std::string>();
  if (!historyId) return std::nullopt;
  s.historyId = std::move(*historyId);
  return s;
}

// What the piece checks found beyond yes or no.
struct PieceFindings {
  // Atomic because checks of different pieces may run on several threads at once. Relaxed updates
  // are enough, as the totals are read only after finish() has returned.
  std::atomic<std::int64_t> deleted{0};
  std::atomic<std::int64_t> liveFolders{0};
  std::atomic<bool> ranksSound{true};
};

// Gives every large section its piece checks (IndexFileChecks.hpp).
void checkPiecesOf(IndexFileReader& reader, IndexFileSections& s, const std::optional<Buffer<std::uint32_t>>& ranks,
                   PieceFindings& found) {
  const std::int64_t poolBytes = s.names.count();
  const std::uint64_t nameCount = static_cast<std::uint64_t>(s.nameStart.count());
  // The checks below keep raw pointers into these buffers and run during finish(), so the buffers
  // must not be reallocated before then, and `found` must outlive that call.
  const std::uint8_t* pool = s.names.data();
  const std::uint32_t* starts = s.nameStart.data();
  reader.checkPieces(kNameStart,
                     [=](std::int64_t first, std::int64_t end) { return startsRise(starts, first, end, poolBytes); });
  const std::span<const std::uint32_t> allStarts = s.nameStart.span();
  // The last argument names the section this check depends on: namesEndIn searches the offsets, so
  // they have to be read before any piece of the pool is checked.
  reader.checkPieces(
      kNames, [=](std::int64_t first, std::int64_t end) { return namesEndIn(pool, poolBytes, allStarts, first, end); },
      kNameStart);
  const std::uint32_t* ids = s.nameId.data();
  reader.checkPieces(kNameId,
                     [=](std::int64_t first, std::int64_t end) { return allBelow(ids, first, end, nameCount); });
  const std::int32_t* parents = s.parent.data();
  reader.checkPieces(kParent,
                     [=](std::int64_t first, std::int64_t end) { return parentsComeFirst(parents, first, end); });
  std::uint8_t* flags = s.flags.data();
  reader.checkPieces(kFlags, [flags, &found](std::int64_t first, std::int64_t end) {
    // This check also changes the data, clearing the boost bit in place, and it never rejects a
    // file. Two live folders, a deleted folder and a live file add 1 to deleted and 2 to
    // liveFolders.
    const FlagCounts counts = clearBoostsCounting(flags, first, end);
    found.deleted.fetch_add(counts.deleted, std::memory_order_relaxed);
    found.liveFolders.fetch_add(counts.liveFolders, std::memory_order_relaxed);
    return true;
  });
  if (ranks) {
    // Unsound ranks only cost the name order.
    const std::uint32_t* values = ranks->data();
    // Ranks are bounded by their own count, not by the number of names, since the order may cover
    // fewer names than the index has. With 5 names and 3 ranks, each rank must be 0, 1 or 2.
    const auto rankCount = static_cast<std::uint64_t>(ranks->count());
    reader.checkPieces(kNameRank, [values, rankCount, &found](std::int64_t first, std::int64_t end) {
      if (!allBelow(values, first, end, rankCount)) found.ranksSound.store(false, std::memory_order_relaxed);
      return true;
    });
  }
}

// The index read from fd and its live folders, or nothing.
std::optional<std::pair<std::unique_ptr<FileIndex>, std::int64_t>> loadFrom(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  IndexFileReader reader(fd, st.st_size);
  char header[indexfile::headerBytes];
  if (st.st_size < indexfile::headerBytes || !reader.readAt(header, indexfile::headerBytes, 0)) return std::nullopt;
  if (std::memcmp(header, indexfile::magic, sizeof indexfile::magic) != 0) return std::nullopt;
  std::uint64_t lastEventId = 0;
  // Copied bytewise because the char array gives no alignment for a 64-bit read.
  std::memcpy(&lastEventId, header + 8, sizeof lastEventId);
  reader.setPosition(indexfile::headerBytes);

  std::optional<IndexFileSections> sections = locateSections(reader);
  if (!sections) return std::nullopt;
  IndexFileSections& s = *sections;
  std::optional<Buffer<std::uint32_t>> nameOrder = locateNameOrder(reader);
  if (!countsAgree(s)) return std::nullopt;  // before anything large is read
  // More ranks than names cannot belong to this index, so the order is given up before its
  // elements are read.
  if (nameOrder && nameOrder->count() > s.nameStart.count()) nameOrder.reset();
  PieceFindings found;
  checkPiecesOf(reader, s, nameOrder, found);
  if (!reader.finish()) return std::nullopt;
  // Offsets per piece, which places the seams: startsRise never compares a piece's first offset
  // with the last one of the piece before. If a piece were 4096 bytes, it would hold 1024 offsets,
  // and elements 1024, 2048 and so on would be compared with their predecessors here.
  const std::int64_t startsPerPiece = IndexFileReader::pieceBytes / static_cast<std::int64_t>(sizeof(std::uint32_t));
  if (!edgesHold(s) || !startsRiseAcross(s.nameStart.span(), startsPerPiece) || !foldedFormsAreSound(s)) {
    return std::nullopt;
  }
  if (!found.ranksSound.load()) nameOrder.reset();

  auto index = std::make_unique<FileIndex>(std::move(s.root));
  {
    std::lock_guard lock(index->lock);  // the index's operations expect it held
    index->names = std::move(s.names);
    index->nameStart = std::move(s.nameStart);
    index->nameFlags = std::move(s.nameFlags);
    index->nameId = std::move(s.nameId);
    index->parent = std::move(s.parent);
    index->flags = std::move(s.flags);
    index->deletedCount = found.deleted.load();
    index->unicodeFolded = std::move(s.unicodeFolded);
    index->unicodeFoldedAt.reserve(static_cast<std::int64_t>(s.foldedKeys.size()));
    // foldedFormsAreSound has left the keys ascending and distinct, so no insert meets a key
    // twice.
    for (std::size_t i = 0; i < s.foldedKeys.size(); ++i) {
      index->unicodeFoldedAt.insert(s.foldedKeys[i], s.foldedValues[i]);
    }
    index->lastEventId = lastEventId;
    index->historyId = std::move(s.historyId);
    if (nameOrder) {
      // The count has to be taken before the next line moves the buffer away.
      index->rankedNames = nameOrder->count();
      index->nameRank = std::move(*nameOrder);
    }
  }
  return std::pair{std::move(index), found.liveFolders.load()};
}

}  // namespace

void FileIndex::save(const std::string& path) const {
  // The caller must already hold the index lock; save does not take it.
  lock.assertHeld();
  IndexSnapshot(*this).write(path);
}

std::unique_ptr<FileIndex> FileIndex::load(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one. loadFrom then turns away whatever is not a regular
  // file.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  auto loaded = loadFrom(fd);
  // Closed before the result is looked at, so failed loads release the descriptor too.
  close(fd);
  if (!loaded) return nullptr;
  std::unique_ptr<FileIndex> index = std::move(loaded->first);
  // Stores the live folder count from the flags check together with the layout version, entry
  // count and deleted count it was taken at.
  index->folderTally_ = FolderTally{index->layoutVersion, index->count(), index->deletedCount, loaded->second};
  return index;
}

}  // namespace sorvenix::core
