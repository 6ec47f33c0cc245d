/*
 * Turns the absolute deadline of sd-bus into a relative poll() time-out and drains the work that
 * is due.
 */
#include "Platform/Bus/BusLoop.hpp"

#include <time.h>

#include <algorithm>
#include <cstdint>

namespace sorvenix::platform {

int busTimeoutMilliseconds(sd_bus* bus) {
  std::uint64_t deadline = 0;  // CLOCK_MONOTONIC microseconds
  if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::uint64_t nowMicroseconds =
      static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
  if (deadline <= nowMicroseconds) return 0;
  // Rounds up so that poll() does not wake just short of the deadline: 1500 microseconds left give
  // 2 ms, not 1.
  return static_cast<int>(std::min<std::uint64_t>((deadline - nowMicroseconds + 999) / 1000, 60'000));
}

bool processBus(sd_bus* bus) {
  int r;
  while ((r = sd_bus_process(bus, nullptr)) > 0) {
  }
  return r >= 0 && sd_bus_is_open(bus) > 0;
}

}  // namespace sorvenix::platform
