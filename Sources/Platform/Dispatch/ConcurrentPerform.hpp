// concurrentPerform: runs body(i) for every i in [0, iterations), spread
// over the calling thread and the process's compute pool, and returns when
// all have run.
//
// The compute pool is one process-wide set of C - 1 threads (C =
// activeProcessorCount(), read when a loop starts; the pool grows to the
// largest C - 1 any loop asked for). A loop runs on at most min(C,
// iterations) threads at once: the caller, which always runs index 0 and then
// takes indices like the pool threads do, and up to C - 1 pool threads. The
// caller never waits for a pool thread to become free, only for iterations
// that pool threads have already started. So loops started at once from
// several threads, and loops started inside a loop body, all finish, however
// busy the pool is. With C = 1 or one iteration, the loop runs inline.
//
// Each index runs exactly once, in no fixed order. body should be cheap to
// call: it is called through a plain function pointer, never std::function,
// and each call takes one atomic increment. Give each iteration a chunk of
// work (a few chunks per processor), not a single element.
//
// Errors: when body throws, indices not yet started are skipped, the loop
// waits for the running ones, and one of the exceptions is rethrown.
//
// Threads: may be called from any thread, also from inside a loop body.
// body is called from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace sorvenix::platform {

namespace perform_detail {
using Body = void (*)(void* context, std::int64_t index);
void run(std::int64_t iterations, void* context, Body body);
}  // namespace perform_detail

// Requires: body is callable as body(std::int64_t) from several threads at once.
template <typename Body>
void concurrentPerform(std::int64_t iterations, Body&& body) {
  using Callable = std::remove_reference_t<Body>;
  perform_detail::run(iterations, const_cast<void*>(static_cast<const void*>(std::addressof(body))),
                      [](void* context, std::int64_t index) { (*static_cast<Callable*>(context))(index); });
}

}  // namespace sorvenix::platform
