// The parallel for-loop of the search code: the iterations of a loop spread
// over the processors, the calling thread taking part.
//
// A stand-in for the platform's compute pool: it starts plain threads per
// loop, which costs tens of microseconds; the loops it runs (a pool scan
// over megabytes of names) take far longer.
//
// Threads: the body runs on several threads at once, each iteration exactly
// once; the call returns when every iteration has finished.
#pragma once

#include <cstddef>
#include <functional>

namespace sorvenix::core {

// The number of processors this process may run on (sched_getaffinity),
// at least 1.
int activeProcessorCount();

// Calls body(i) for every i in 0 ..< iterations on up to `processors`
// threads (the caller's included) and waits for all of them.
void parallelFor(std::size_t iterations, int processors, const std::function<void(std::size_t)>& body);

}  // namespace sorvenix::core
