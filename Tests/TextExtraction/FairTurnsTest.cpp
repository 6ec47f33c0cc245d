// Turns of the text helper: round robin among callers, each caller's own
// requests in order.
#include "plugin-host/TextExtraction/FairTurns.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sorvenix::host {
namespace {

TEST(FairTurns, ACallersPileWaitsItsTurnBehindEachOtherCaller) {
  FairTurns turns;
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<std::thread> requests;
  {
    const FairTurns::Turn held = turns.wait("holder");
    // Queued one by one, so that the tickets are drawn in this order.
    for (const auto& [caller, name] : std::vector<std::pair<std::string, std::string>>{
             {"flood", "flood 1"}, {"flood", "flood 2"}, {"flood", "flood 3"}, {"agent", "agent"}, {"", "other"}}) {
      const std::size_t before = turns.waiting();
      requests.emplace_back([&, caller, name] {
        const FairTurns::Turn turn = turns.wait(caller);
        std::lock_guard guard(mutex);
        order.push_back(name);
      });
      while (turns.waiting() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  for (std::thread& request : requests) request.join();
  EXPECT_EQ(order, (std::vector<std::string>{"flood 1", "agent", "other", "flood 2", "flood 3"}));
  EXPECT_EQ(turns.waiting(), 0u);

  // Free again: a request takes its turn at once.
  const FairTurns::Turn again = turns.wait("flood");
}

}  // namespace
}  // namespace sorvenix::host
