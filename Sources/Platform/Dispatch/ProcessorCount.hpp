// The number of processors this process may run on: what parallel loops size
// their work by.
//
// Tests replace the count to exercise loops as on 1, 3 or 8 processors
// whatever the machine has.
//
// Threads: all functions may be called from any thread. An override set
// while loops run takes effect for the loops that start afterwards.
#pragma once

namespace sorvenix::platform {

// The processors in this process's affinity mask (sched_getaffinity), at
// least 1; the override instead when one is set.
int activeProcessorCount();

// Makes activeProcessorCount() return count; 0 removes the override.
// Requires: count >= 0.
void setProcessorCountForTesting(int count);

// Overrides the processor count for the lifetime of the object, then puts
// the previous override back.
class ScopedProcessorCount {
 public:
  explicit ScopedProcessorCount(int count);
  ~ScopedProcessorCount();
  ScopedProcessorCount(const ScopedProcessorCount&) = delete;
  ScopedProcessorCount& operator=(const ScopedProcessorCount&) = delete;

 private:
  int previous_;
};

}  // namespace sorvenix::platform
