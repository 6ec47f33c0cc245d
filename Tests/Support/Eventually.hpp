// Polling a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace sorvenix::testing {

// Polls `condition` every `pause` until it holds; false when `limit` passes
// first.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30),
                std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace sorvenix::testing
