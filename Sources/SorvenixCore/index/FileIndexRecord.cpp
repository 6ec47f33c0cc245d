// The stored arrays of an index and the reads that need nothing else.
#include "SorvenixCore/index/FileIndexRecord.hpp"

#include <cassert>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sorvenix::core {

// Names are interned: an entry id leads through nameId to a name id, and nameStart gives that
// name's offset in the pool. The constructor appends name 0 and entry 0 together, so the root
// folder's name is the whole root path and its parent is -1. Path building climbs the parent links
// and joins the names it meets, while the view makers expose the same arrays to matching code.
FileIndexRecord::FileIndexRecord(std::string rootPath) : root(std::move(rootPath)) {
  names.append(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(root.data()), root.size()));
  names.append(std::uint8_t{0});
  nameStart.append(0u);
  nameFlags.append(std::uint8_t{0});
  nameId.append(0u);
  parent.append(-1);
  flags.append(dirFlag);
}

std::string_view FileIndexRecord::internedName(std::uint32_t i) const {
  assert(static_cast<std::int64_t>(i) < nameCount());
  const std::int64_t start = nameStart[i];
  // The next name's start bounds this one; the last name has no successor and ends at the pool's
  // count. With only the root "/home" stored, start is 0 and end is 6, so dropping the 0 byte
  // gives length 5.
  const std::int64_t end =
      static_cast<std::int64_t>(i) + 1 < nameCount() ? static_cast<std::int64_t>(nameStart[i + 1]) : names.count();
  return {reinterpret_cast<const char*>(names.data()) + start, static_cast<std::size_t>(end - start - 1)};
}

std::string_view FileIndexRecord::internedFoldedName(std::uint32_t i) const {
  // Only flagged names pay for the map look-up; one without a map entry falls back to its raw
  // bytes.
  if (nameFlags[i] & unicodeFlag) {
    if (const std::uint64_t* v = unicodeFoldedAt.find(static_cast<std::int32_t>(i))) {
      return {reinterpret_cast<const char*>(unicodeFolded.data()) + FoldedFormMap::offsetOf(*v),
              static_cast<std::size_t>(FoldedFormMap::lengthOf(*v))};
    }
  }
  return internedName(i);
}

std::string_view FileIndexRecord::nameBytes(std::int64_t id) const {
  assert(id >= 0 && id < count());
  return internedName(nameId[id]);
}

std::string FileIndexRecord::name(std::int64_t id) const { return std::string(nameBytes(id)); }

bool FileIndexRecord::isDir(std::int64_t id) const {
  assert(id >= 0 && id < count());
  return (flags[id] & dirFlag) != 0;
}

FileIndexRecord::ByteRange FileIndexRecord::nameRange(std::int64_t id) const {
  const std::string_view bytes = nameBytes(id);
  const std::int64_t start = nameStart[nameId[id]];
  return {start, start + static_cast<std::int64_t>(bytes.size())};
}

std::string FileIndexRecord::path(std::int32_t id) const {
  lock.assertHeldByAnyThread();
  // Collect the chain leaf to root, then write the names root to leaf.
  std::int32_t chain[256];
  std::vector<std::int32_t> longChain;
  std::int64_t depth = 0;
  std::size_t length = 0;
  for (std::int32_t cur = id; cur > 0; cur = parent[cur]) {
    assert(cur < count());
    if (depth < 256) {
      chain[depth] = cur;
    } else {
      // Runs once, at depth 256: the ids collected so far move over, so longChain then holds the
      // whole chain.
      if (longChain.empty()) longChain.assign(chain, chain + 256);
      longChain.push_back(cur);
    }
    ++depth;
    length += nameBytes(cur).size() + 1;
  }
  const std::int32_t* ids = longChain.empty() ? chain : longChain.data();

  std::string out;
  const bool slashRoot = root == "/";
  out.reserve(root.size() + length);
  // Each name brings its own slash, so root "/" starts empty: names a and b give "/a/b". At depth
  // 0 the root itself is the answer.
  if (!slashRoot || depth == 0) out = root;
  for (std::int64_t k = depth - 1; k >= 0; --k) {
    out.push_back('/');
    out.append(nameBytes(ids[k]));
  }
  return out;
}

NameView FileIndexRecord::makeNameView() const {
  NameView v;
  v.base = names.data();
  v.end = names.count();
  v.starts = nameStart.span();
  v.nameFlags = nameFlags.span();
  v.ids = nameId.span();
  v.flags = flags.span();
  v.folded = unicodeFolded.data();
  v.foldedAt = &unicodeFoldedAt;
  return v;
}

EntryView FileIndexRecord::makeEntryView() const { return EntryView{makeNameView(), parent.span(), layoutVersion, deletedCount}; }

}  // namespace sorvenix::core
