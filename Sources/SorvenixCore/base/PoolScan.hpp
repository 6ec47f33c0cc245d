// The case-insensitive byte search over the names pool, and the parallel pool
// scan built on it: the pass on which the plain-name search and the needle
// prefilter of the query search rest.
//
// The pool holds every distinct name once, each followed by a NUL; a needle
// never holds a NUL, so an occurrence never spans two names.
//
// Threads: findInPool is pure. scanNamesPool runs its chunks on several
// threads at once; the pool and the name starts must not change meanwhile
// (the caller holds the index lock). The per-name step is called on the
// chunk's thread and may write only what belongs to the name it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::core {

// The first position p with from <= p < to and p + needle.size() <= total at
// which the needle occurs in the pool, pool bytes compared after mapping A-Z
// to a-z; nothing when there is none. Callers pass folded (lower-case)
// needles: a needle holding a capital letter finds nothing. Tests 16
// candidate positions per step on two of their bytes (SSE2), those of the
// needle's bytes that are rarest in file names, before comparing a candidate
// in full.
// Requires: pool holds at least `total` readable bytes; needle is not empty.
std::optional<std::int64_t> findInPool(std::span<const std::uint8_t> needle, const std::uint8_t* pool,
                                       std::int64_t from, std::int64_t to, std::int64_t total);

// Chunk boundaries of a pool of poolBytes bytes for `processors` processors:
// min(4 x processors, poolBytes / 1 MiB) chunks (1 below 1 MiB), each
// boundary moved forward to just after a NUL, so each chunk holds whole names
// (possibly none). count + 1 values, from 0 to poolBytes.
std::vector<std::int64_t> poolChunkBoundaries(const std::uint8_t* pool, std::int64_t poolBytes, int processors);

// The id of the name holding pool position c: the greatest id whose start is
// not above c, searched forward from name `from` by galloping, then bisection.
// Requires: starts[from] <= c.
inline std::int64_t nameHolding(std::span<const std::uint32_t> starts, std::int64_t from, std::int64_t c) {
  const auto n = static_cast<std::int64_t>(starts.size());
  std::int64_t lo = from;  // start <= c
  std::int64_t step = 1;
  while (lo + step < n && starts[static_cast<std::size_t>(lo + step)] <= c) {
    lo += step;
    step *= 2;
  }
  std::int64_t hi = std::min(lo + step, n);  // start > c, or past the last name
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    if (starts[static_cast<std::size_t>(mid)] <= c)
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

// Scans the first poolBytes bytes of the pool in parallel, one chunk of
// whole names per iteration of platform::concurrentPerform (bounds as
// poolChunkBoundaries gives them), and calls step(nameId, position, chunk)
// once for every name that contains the folded needle, with the position of
// its first occurrence and the number of the chunk holding the name: within
// a chunk the names come in ascending order, all below those of later
// chunks. isCancelled is polled every 4,096 finds per chunk (from several
// threads at once); a cancelled scan leaves out names of the chunks it
// stopped.
// Requires: starts are the ascending name starts of the pool, starts[0] == 0;
// the needle is folded and not empty; bounds ascend from 0 to poolBytes,
// each a name start or poolBytes.
template <typename Step>
void scanNamesPoolInChunks(std::span<const std::uint8_t> needle, const std::uint8_t* pool, std::int64_t poolBytes,
                           std::span<const std::uint32_t> starts, std::span<const std::int64_t> bounds,
                           const std::function<bool()>& isCancelled, Step&& step) {
  if (needle.empty() || starts.empty() || bounds.size() < 2) return;
  const auto nameCount = static_cast<std::int64_t>(starts.size());
  platform::concurrentPerform(static_cast<std::int64_t>(bounds.size()) - 1, [&](std::int64_t chunk) {
    std::int64_t pos = bounds[static_cast<std::size_t>(chunk)];
    const std::int64_t end = bounds[static_cast<std::size_t>(chunk) + 1];
    std::int64_t name = 0;
    std::uint32_t iteration = 0;
    while (pos < end) {
      if (++iteration % 4096 == 0 && isCancelled && isCancelled()) return;
      const std::optional<std::int64_t> c = findInPool(needle, pool, pos, end, poolBytes);
      if (!c) return;
      name = nameHolding(starts, name, *c);
      // A name is examined once, at its first occurrence.
      pos = name + 1 < nameCount ? starts[static_cast<std::size_t>(name + 1)] : poolBytes;
      step(name, *c, chunk);
    }
  });
}

// scanNamesPoolInChunks over poolChunkBoundaries for
// platform::activeProcessorCount(), calling step(nameId, position).
template <typename Step>
void scanNamesPool(std::span<const std::uint8_t> needle, const std::uint8_t* pool, std::int64_t poolBytes,
                   std::span<const std::uint32_t> starts, const std::function<bool()>& isCancelled, Step&& step) {
  if (needle.empty() || starts.empty()) return;
  const std::vector<std::int64_t> bounds = poolChunkBoundaries(pool, poolBytes, platform::activeProcessorCount());
  scanNamesPoolInChunks(needle, pool, poolBytes, starts, bounds, isCancelled,
                        [&](std::int64_t name, std::int64_t position, std::int64_t) { step(name, position); });
}

}  // namespace sorvenix::core
