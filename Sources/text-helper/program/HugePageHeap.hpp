// The text helper's allocations come from huge pages where the kernel
// offers them. Every fresh small page costs a fault, and where faults are
// dear (a virtual machine can take tens of microseconds over each) a worker
// that parses one document pays more for them than for its parsing; a huge
// page takes one fault for 512 small ones.
#pragma once

#include <cstddef>

namespace sorvenix::texthelper {

// Grows the heap by `bytes` (at most 30 MiB) at once, without touching
// them, and asks the kernel to back that part with huge pages; malloc then
// takes every allocation below 32 MiB from it, and all threads share it.
// Where the heap cannot grow, nothing changes. Processes forked afterwards
// inherit all this.
// Requires: no thread has started yet.
void useHugePageHeap(std::size_t bytes);

// Moves the heap's free top to the next huge-page boundary, so that what
// this process allocates from then on lands on a page of its own: after a
// fork, writing to a huge page the parent touched costs a copy of each
// small page written. Best effort; call right after a fork.
void startOnFreshHugePage();

}  // namespace sorvenix::texthelper
