/*
 * Finds how many processors the calling thread may run on. A forced count above 0 wins, then the
 * affinity mask, then the number of processors online, with 1 as the floor. The forced count is
 * one process-wide atomic, so an override affects callers on every thread.
 */
#include "Platform/Dispatch/ProcessorCount.hpp"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace sorvenix::platform {
namespace {

std::atomic<int> overrideCount{0};

int affinityCount() {
  // The kernel refuses a mask smaller than its own (machines with more than
  // 1024 possible processors), so grow the mask until it fits.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    int count = 0;
    const bool ok = sched_getaffinity(0, size, set) == 0;
    // Saved before CPU_FREE can change errno; only EINVAL leads to a larger mask.
    const int error = errno;
    if (ok) count = CPU_COUNT_S(size, set);
    CPU_FREE(set);
    if (ok) return count;
    if (error != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int activeProcessorCount() {
  const int forced = overrideCount.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  const int count = affinityCount();
  return count > 0 ? count : 1;
}

void setProcessorCountForTesting(int count) { overrideCount.store(count, std::memory_order_relaxed); }

// exchange hands back the value it replaces, so nested scopes must end in reverse order: 0, 4, 2
// unwinds to 4, then 0.
ScopedProcessorCount::ScopedProcessorCount(int count)
    : previous_(overrideCount.exchange(count, std::memory_order_relaxed)) {}

ScopedProcessorCount::~ScopedProcessorCount() { overrideCount.store(previous_, std::memory_order_relaxed); }

}  // namespace sorvenix::platform
