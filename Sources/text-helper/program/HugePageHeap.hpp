// The text helper's allocations come from huge pages where the kernel
// offers them. Every fresh small page costs a fault, and where faults are
// dear (a virtual machine can take tens of microseconds over each) a worker
// that parses one document pays more for them than for its parsing; a huge
// page takes one fault for 512 small ones.
//
// Call at the start of main, before any thread starts: the setting holds
// for the process and for every process forked from it afterwards.
#pragma once

#include <cstddef>

namespace sorvenix::texthelper {

// Grows the heap by `bytes` (at most 32 MiB) at once, without touching
// them, and asks the kernel to back that part with huge pages; malloc then
// takes every allocation below 32 MiB from it, and all threads share it.
// Where the heap cannot grow, nothing changes.
void useHugePageHeap(std::size_t bytes);

}  // namespace sorvenix::texthelper
