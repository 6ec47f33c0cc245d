/*
 * Runs signal handling in child processes that report by exit code: 42 when it went as expected, 3
 * when not. Tests with a waiter block its signals first, because threads started later inherit
 * that mask and so leave the signals to the waiter. A child killed by a signal's default action
 * has no exit code, which fails the test too.
 */
#include "Platform/Dispatch/SignalWaiter.hpp"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// These run in a child process: they change the process's signal handling.
class SignalWaiterDeathTest : public ::testing::Test {
 protected:
  SignalWaiterDeathTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exit codes of the child.
constexpr int kHandled = 42;
constexpr int kNotHandled = 3;

[[noreturn]] void sendToProcessAndWait(int signal) {
  kill(getpid(), signal);
  std::this_thread::sleep_for(30s);
  _exit(kNotHandled);
}

TEST_F(SignalWaiterDeathTest, SigintReachesTheHandlerOnItsThread) {
  EXPECT_EXIT(
      {
        blockSignals({SIGINT, SIGTERM});
        // A runtime thread started before the waiter must not take the signal either.
        Semaphore started;
        globalQueue(QoS::utility).async([&] { started.signal(); });
        started.wait();
        Semaphore terminated;
        std::atomic<int> terms{0};
        const auto mainThread = std::this_thread::get_id();
        SignalWaiter waiter({SIGINT, SIGTERM}, [&](int signal) {
          if (std::this_thread::get_id() == mainThread) _exit(kNotHandled);
          // SIGTERM is sent first and waited for, so terms is 1 when SIGINT arrives; exiting with
          // 42 then shows that one waiter handles several signals in turn.
          if (signal == SIGTERM) {
            terms.fetch_add(1);
            terminated.signal();
          } else if (signal == SIGINT && terms.load() == 1) {
            _exit(kHandled);
          }
        });
        kill(getpid(), SIGTERM);
        if (!terminated.wait(30s)) _exit(kNotHandled);
        sendToProcessAndWait(SIGINT);
      },
      ::testing::ExitedWithCode(kHandled), "");
}

// No signal is sent while the waiter lives, so its destructor must end a wait that nothing else
// wakes.
TEST_F(SignalWaiterDeathTest, DestructorStopsWaitingWithoutCallingTheHandler) {
  EXPECT_EXIT(
      {
        blockSignals({SIGINT});
        std::atomic<int> calls{0};
        {
          SignalWaiter waiter({SIGINT}, [&](int) { calls.fetch_add(1); });
        }
        // Still blocked afterwards: a SIGINT now stays pending.
        kill(getpid(), SIGINT);
        sigset_t pending;
        sigpending(&pending);
        _exit(calls.load() == 0 && sigismember(&pending, SIGINT) ? kHandled : kNotHandled);
      },
      ::testing::ExitedWithCode(kHandled), "");
}

// At its default, SIGPIPE would kill the child inside write; ignored, write returns -1 and errno
// tells why.
TEST_F(SignalWaiterDeathTest, IgnoredSigpipeTurnsIntoEpipe) {
  EXPECT_EXIT(
      {
        ignoreSigpipe();
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) _exit(kNotHandled);
        close(fds[0]);
        const ssize_t written = write(fds[1], "x", 1);
        _exit(written == -1 && errno == EPIPE ? kHandled : kNotHandled);
      },
      ::testing::ExitedWithCode(kHandled), "");
}

}  // namespace
}  // namespace sorvenix::platform
