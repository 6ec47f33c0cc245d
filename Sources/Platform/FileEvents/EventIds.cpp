#include "Platform/FileEvents/EventIds.hpp"

#include <time.h>

#include <atomic>

namespace sorvenix::platform::fileevents {

namespace {

std::atomic<EventId> lastId{0};

EventId realTimeNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<EventId>(ts.tv_sec) * 1'000'000'000u + static_cast<EventId>(ts.tv_nsec);
}

}  // namespace

EventId currentEventId() {
  const EventId now = realTimeNanoseconds();
  EventId last = lastId.load(std::memory_order_relaxed);
  EventId next;
  do {
    // The clock may stand still between two calls or step back; ids never do.
    next = now > last ? now : last + 1;
  } while (!lastId.compare_exchange_weak(last, next, std::memory_order_relaxed));
  return next;
}

std::int64_t eventIdMoment(EventId id) {
  return id > static_cast<EventId>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(id);
}

}  // namespace sorvenix::platform::fileevents
