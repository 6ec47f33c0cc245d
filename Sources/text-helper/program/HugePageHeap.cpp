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

}  // namespace

void useHugePageHeap(std::size_t bytes) {
  bytes = std::min(bytes, largestHeapBlock - hugePage);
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
  const std::uintptr_t from = (before + hugePage - 1) & ~(hugePage - 1);
  const std::uintptr_t to = after & ~(hugePage - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace sorvenix::texthelper
