// What the page-mapped arrays (Buffer, ScratchBytes) and the index file
// loader share about anonymous mappings: the page size, the one way a failed
// mapping ends the process, large mappings made of huge pages, and faulting a
// range in with one call.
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

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// A fresh private read-write mapping of `bytes` (a multiple of the page size).
// From one huge page up it starts on a huge-page boundary and asks for huge
// pages: the kernel gives small pages to the unaligned ends of a mapping, and
// where a fault is dear (a virtual machine) up to a thousand small-page faults
// at the ends cost more than reading the rest. Unmap it with munmap(p, bytes).
inline void* mapAnonymous(std::size_t bytes) {
  constexpr int prot = PROT_READ | PROT_WRITE;
  constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS;
  std::size_t padded = 0;
  if (bytes < hugePageBytes || __builtin_add_overflow(bytes, hugePageBytes - pageSize(), &padded)) {
    void* p = mmap(nullptr, bytes, prot, flags, -1, 0);
    if (p == MAP_FAILED || p == nullptr) outOfAddressSpace(bytes);
    return p;
  }
  void* raw = mmap(nullptr, padded, prot, flags, -1, 0);
  if (raw == MAP_FAILED || raw == nullptr) outOfAddressSpace(padded);
  const auto at = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = (hugePageBytes - at % hugePageBytes) % hugePageBytes;
  char* start = static_cast<char*>(raw) + head;
  if (head > 0) munmap(raw, head);
  if (padded - head > bytes) munmap(start + bytes, padded - head - bytes);
  madvise(start, bytes, MADV_HUGEPAGE);
  return start;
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
