/*
 * Checks that waitUntilCurrent() returns true once done() has been called, before or during the
 * wait, and false while the bound given to the constructor has run out without it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sorvenix-cli/CatchUp.hpp"

namespace sorvenix::cli {
namespace {

using namespace std::chrono_literals;

TEST(CatchUp, AQueryAfterTheReplayIsCurrentAtOnce) {
  CatchUp catchUp(1h);
  catchUp.done();
  EXPECT_TRUE(catchUp.waitUntilCurrent());
  EXPECT_TRUE(catchUp.waitUntilCurrent());
}

TEST(CatchUp, AQueryWaitsForTheReplayToEnd) {
  CatchUp catchUp(1h);
  // A second thread has to call done(), since this one is blocked in the wait.
  std::thread watcher([&] {
    std::this_thread::sleep_for(50ms);
    catchUp.done();
  });
  EXPECT_TRUE(catchUp.waitUntilCurrent());
  watcher.join();
}

// Each answer given past the bound is marked, until the replay ends.
TEST(CatchUp, PastTheBoundAnswersAreMarkedUntilTheReplayEnds) {
  CatchUp catchUp(10ms);
  EXPECT_FALSE(catchUp.waitUntilCurrent());
  EXPECT_FALSE(catchUp.waitUntilCurrent());
  catchUp.done();
  EXPECT_TRUE(catchUp.waitUntilCurrent());
}

}  // namespace
}  // namespace sorvenix::cli
