// How the searches cut their parallel loops, and how they poll for
// cancellation.
//
// A loop over entry ids runs in a few chunks per processor; chunk a of s
// covers the ids from max(1, floor(a x n / s)) up to floor((a + 1) x n / s),
// so entry 0, the root, is never visited and the chunks' results joined in
// chunk order ascend (joined, SearchResult.hpp). Small loops run in one
// chunk, where the cost of spreading the work would exceed the work.
//
// Threads: pure functions. isCancelled may be called from several threads at
// once; an empty one never cancels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace sorvenix::core {

// Entry ids between polls of isCancelled in a loop over entries.
inline constexpr std::int64_t entriesPerPoll = 65'536;

// Whether the search should stop.
inline bool cancelled(const std::function<bool()>& isCancelled) { return isCancelled && isCancelled(); }

// Whether a loop over entries polls before entry e.
inline bool pollsAt(std::int64_t e) { return e % entriesPerPoll == 0; }

// The first id of chunk a of s over n entries (ids from 1).
inline std::int64_t chunkStart(std::int64_t a, std::int64_t n, std::int64_t s) {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(static_cast<__int128>(a) * n / s));
}

// The id after the last of chunk a of s over n entries.
inline std::int64_t chunkEnd(std::int64_t a, std::int64_t n, std::int64_t s) {
  return static_cast<std::int64_t>(static_cast<__int128>(a + 1) * n / s);
}

// Chunks of a loop that decides or reports entries: 1 below 200,000 entries,
// else 4 per processor.
inline std::int64_t entryChunkCount(std::int64_t entries, int processors) {
  return entries < 200'000 ? 1 : 4 * std::int64_t{std::max(1, processors)};
}

// Chunks of a loop over a list of ids that decides each on its path: 1
// below 2,000 ids, else one per 1,000 ids up to 4 per processor.
inline std::int64_t listChunkCount(std::int64_t ids, int processors) {
  if (ids < 2'000) return 1;
  return std::min<std::int64_t>(4 * std::int64_t{std::max(1, processors)}, ids / 1'000);
}

// Chunks of the every-entry loop, one per MiB of the names pool: 1 below
// 1 MiB, else min(4 x processors, poolBytes / 1 MiB).
inline std::int64_t poolSizedChunkCount(std::int64_t poolBytes, int processors) {
  constexpr std::int64_t mib = 1 << 20;
  if (poolBytes < mib) return 1;
  return std::max<std::int64_t>(1, std::min<std::int64_t>(4 * std::int64_t{std::max(1, processors)}, poolBytes / mib));
}

// One chunk's output (results, found ids), on cache lines of its own:
// neighbouring chunks append at once from different threads, and a shared
// line would make each wait for the other's writes. A cache line of padding
// keeps neighbours apart whatever the array's alignment (an over-aligned
// type would be allocated by memalign, which can be slow on a busy heap).
template <typename T>
struct PerChunk {
  T value;
  char padding[64];
};

}  // namespace sorvenix::core
