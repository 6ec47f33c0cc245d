// When the system refuses new threads (a plug-in's fork bomb has used up the
// user's processes), the runtime's work waits or fails with an error, and
// the process goes on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <system_error>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/ProcessReaper.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/TimerService.hpp"
#include "Platform/Process/Spawn.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// Runs one item on `queue` while the next `refused` starts of its threads
// fail; whether it ran within the time limit.
bool runsDespiteRefusals(DispatchQueue& queue, int refused) {
  auto ran = std::make_shared<Semaphore>();
  refuseThreadStarts(refused, queue.label());
  queue.async([ran] { ran->signal(); });
  const bool done = ran->wait(10s);
  refuseThreadStarts(0);
  return done;
}

TEST(ThreadStarts, QueuesKeepTheirWorkUntilAThreadStarts) {
  // The process's timer thread runs already, as in any program that has used a queue.
  Semaphore fired;
  timerService().schedule(0ms, [&fired] { fired.signal(); });
  ASSERT_TRUE(fired.wait(10s));

  GlobalQueue pool("test.refused.pool");
  EXPECT_TRUE(runsDespiteRefusals(pool, 3));
  SerialQueue serial("test.refused.serial");
  EXPECT_TRUE(runsDespiteRefusals(serial, 3));
  EXPECT_TRUE(runsDespiteRefusals(serial, 3)) << "the thread, once it runs, takes later items itself";
}

TEST(ThreadStarts, ATimerWaitsForTheNextScheduleToStartTheThread) {
  TimerService timers;
  Semaphore fired;
  refuseThreadStarts(1, "sorvenix.timers");
  timers.schedule(0ms, [&fired] { fired.signal(); });
  EXPECT_FALSE(fired.wait(50ms));
  timers.schedule(1h, [] {});
  EXPECT_TRUE(fired.wait(10s));
}

TEST(ThreadStarts, ASpawnThatCannotBeWatchedFailsAndLeavesNoChild) {
  ProcessReaper reaper;  // its thread starts with the first watch
  SpawnOptions options;
  options.program = "/bin/sleep";
  options.arguments = {"60"};
  refuseThreadStarts(1, "sorvenix.reaper");
  EXPECT_THROW(spawn(
                   options, globalQueue(QoS::defaultQoS), [](int) {}, reaper),
               std::system_error);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "the child was killed and reaped";

  auto exited = std::make_shared<Semaphore>();
  spawn(
      options, globalQueue(QoS::defaultQoS), [exited](int) { exited->signal(); }, reaper)
      .process->signal(SIGKILL);
  EXPECT_TRUE(exited->wait(10s));
}

}  // namespace
}  // namespace sorvenix::platform
