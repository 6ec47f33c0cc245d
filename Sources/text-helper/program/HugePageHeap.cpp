#include "text-helper/program/HugePageHeap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace sorvenix::texthelper {
namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
// malloc's own ceiling for taking blocks from the heap rather than mapping them.
constexpr std::size_t largestHeapBlock = std::size_t{32} << 20;
// What malloc adds to a block from the top: its size word; blocks are
// multiples of 16 bytes, and no smaller than 32.
constexpr std::uintptr_t blockHead = sizeof(std::size_t);
constexpr std::uintptr_t smallestBlock = 32;

std::uintptr_t alignedUp(std::uintptr_t address) { return (address + hugePage - 1) & ~(hugePage - 1); }

}  // namespace

void useHugePageHeap(std::size_t bytes) {
  bytes = std::min(bytes, largestHeapBlock - 2 * hugePage);
  // One arena: the connection's threads would each fault in an arena of
  // their own, in small pages. Blocks up to the ceiling come from the heap,
  // and freeing does not hand the reserved top back.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(largestHeapBlock));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes + 2 * hugePage));
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  void* const block = std::malloc(bytes);
  const auto after = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::free(block);
  if (block == nullptr || after <= before) return;
  const std::uintptr_t from = alignedUp(before);
  const std::uintptr_t to = after & ~(hugePage - 1);
  if (from >= to || ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
  startOnFreshHugePage();
}

void startOnFreshHugePage() {
  // The top is the free space at the heap's end: the last `keepcost` bytes
  // below the break. A block that ends at the boundary moves it there; the
  // block itself is never written past its head, so it costs no memory.
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  const std::uintptr_t top = end - mallinfo2().keepcost;
  std::uintptr_t boundary = alignedUp(top);
  if (boundary - top < smallestBlock) boundary += hugePage;
  if (boundary >= end) return;
  void* const filler = std::malloc(boundary - top - blockHead);
  // Taken from freed space instead of the top: it would only sit there.
  if (reinterpret_cast<std::uintptr_t>(filler) != top + 2 * blockHead) std::free(filler);
}

}  // namespace sorvenix::texthelper
