/*
 * Checks the two promises made for runtime threads: their label is shortened to a name the system
 * accepts, and they start with process signals blocked while the caller's own mask stays as it
 * was.
 */
#include "Platform/Dispatch/RuntimeThread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

namespace sorvenix::platform {
namespace {

TEST(RuntimeThread, OsNameIsCutTo15BytesOnACharacterBoundary) {
  struct Row {
    std::string label;
    std::string expected;
  };
  // "sorvenix.queue" is 14 bytes, so a two-byte é would be split at 15 and is dropped whole. After
  // the 13 bytes of "sorvenix.queu" a three-byte € would reach 16, so the name ends at 13.
  const Row rows[] = {
      {"short", "short"},
      {"sorvenix.timers", "sorvenix.timers"},   // exactly 15
      {"sorvenix.plugins", "sorvenix.plugin"},  // 16
      {"sorvenix.rpc.read.plugin", "sorvenix.rpc.re"},
      {"sorvenix.queue\xC3\xA9", "sorvenix.queue"},              // é would straddle byte 15
      {"sorvenix.que\xE2\x82\xAC", "sorvenix.que\xE2\x82\xAC"},  // € ends at byte 15
      {"sorvenix.queu\xE2\x82\xAC", "sorvenix.queu"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(osThreadName(row.label), row.expected) << row.label;
    EXPECT_LE(osThreadName(row.label).size(), 15u);
  }
}

TEST(RuntimeThread, StartsWithProcessSignalsBlockedAndLeavesCallerAlone) {
  sigset_t before;
  // With a null set, this call only reads the mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  sigset_t inThread;
  // The join matters: the thread writes to a local variable, which may be read only once it has
  // finished.
  startRuntimeThread("test.thread", [&] { pthread_sigmask(SIG_BLOCK, nullptr, &inThread); }).join();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) {
    EXPECT_TRUE(sigismember(&inThread, signal)) << signal;
  }
  EXPECT_FALSE(sigismember(&inThread, SIGSEGV));
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  // A new thread inherits its creator's mask, so signals blocked in the caller for the start must
  // be unblocked again; comparing each signal shows any left over.
  for (int signal = 1; signal < NSIG; ++signal) {
    EXPECT_EQ(sigismember(&before, signal), sigismember(&after, signal)) << signal;
  }
}

}  // namespace
}  // namespace sorvenix::platform
