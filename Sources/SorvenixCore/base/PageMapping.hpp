// What the page-mapped arrays (Buffer, ScratchBytes) and the index file
// loader share about anonymous mappings: the page size, the one way a failed
// mapping ends the process, and faulting a range in with one call.
//
// Threads: all functions are safe on any thread.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace sorvenix::core::pages {

inline std::size_t pageSize() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Stops the process with "out of address space (N bytes)".
[[noreturn]] inline void outOfAddressSpace(std::uint64_t bytes) {
  std::fprintf(stderr, "out of address space (%llu bytes)\n", static_cast<unsigned long long>(bytes));
  std::abort();
}

// Maps in the pages of [data, data + bytes) now, with one call: cheaper than
// a fault per page when the range is about to be written. Kernels before
// 5.14 refuse it, which costs only the faults.
// Requires: data is page-aligned and the range lies in one writable mapping.
inline void prefault(void* data, std::size_t bytes) {
  const std::size_t page = pageSize();
  madvise(data, (bytes + page - 1) / page * page, MADV_POPULATE_WRITE);
}

}  // namespace sorvenix::core::pages
