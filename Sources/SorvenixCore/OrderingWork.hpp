// The parallel loop that the name order and the result ordering run their
// work on, with the processor count that sizes it.
//
// One seam for both: the sorts call only these, so the loop can move to the
// process's shared compute pool in one place. Until then each loop starts
// plain threads, which costs tens of microseconds per loop; every loop here
// runs at least 100,000 elements of work per iteration.
//
// Threads: perform() may be called from any thread, also from several at
// once; body runs on several threads at once, each index exactly once, and
// perform() returns when all have finished. The override is process-wide.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace sorvenix::core::ordering {

// The processors this process may run on (sched_getaffinity), at least 1;
// the override instead while one is set.
int processorCount();

// Makes processorCount() answer `count` for the object's lifetime, then puts
// the previous override back. Requires: count >= 1.
class ScopedProcessorCount {
 public:
  explicit ScopedProcessorCount(int count);
  ~ScopedProcessorCount();
  ScopedProcessorCount(const ScopedProcessorCount&) = delete;
  ScopedProcessorCount& operator=(const ScopedProcessorCount&) = delete;

 private:
  int previous_;
};

namespace detail {
using Body = void (*)(void* context, std::int64_t index);
void run(std::int64_t iterations, void* context, Body body);
}  // namespace detail

// Calls body(i) for every i in 0 ..< iterations, on up to min(iterations,
// processorCount()) threads, the caller's included; inline for one
// iteration or one processor. Requires: body(std::int64_t) is safe to call
// from several threads at once.
template <typename Body>
void perform(std::int64_t iterations, Body&& body) {
  using Callable = std::remove_reference_t<Body>;
  detail::run(iterations, const_cast<void*>(static_cast<const void*>(std::addressof(body))),
              [](void* context, std::int64_t index) { (*static_cast<Callable*>(context))(index); });
}

}  // namespace sorvenix::core::ordering
