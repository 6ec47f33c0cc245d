/*
 * Runs small shell scripts to their end and checks the collected text, the wait status and the
 * limit on output. A failing exit status or too much output is reported in the result, while a
 * program that cannot be started throws.
 */
#include "Platform/Process/RunToEnd.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <system_error>

namespace sorvenix::platform {
namespace {

SpawnOptions shell(const std::string& script) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", script};
  options.input = ChildStream::null;
  return options;
}

TEST(RunToEnd, CollectsBothStreamsInOrderAndTheStatus) {
  const RunOutput ran = runToEnd(shell("printf 'out '; printf 'err ' >&2; printf more; exit 3"));
  // "err " stands between two writes to standard output, so both streams must land in one text in
  // the order written.
  EXPECT_EQ(ran.output, "out err more");
  EXPECT_FALSE(ran.tooMuch);
  // The status is the raw one from wait, where exit 3 is 768, so it needs the macros.
  ASSERT_TRUE(WIFEXITED(ran.waitStatus));
  EXPECT_EQ(WEXITSTATUS(ran.waitStatus), 3);
}

TEST(RunToEnd, KillsAChildThatPrintsMoreThanTheBound) {
  struct Row {
    const char* script;
    std::size_t bound;
    bool tooMuch;
  };
  const Row rows[] = {
      {"printf 12345", 5, false},  // exactly the bound
      {"printf 123456", 5, true},
      {"exec yes", 1 << 20, true},  // ends only when killed
  };
  for (const Row& row : rows) {
    const RunOutput ran = runToEnd(shell(row.script), row.bound);
    EXPECT_EQ(ran.tooMuch, row.tooMuch) << row.script;
    // How much is kept of an overlong output is left open, as long as it stays within the bound.
    EXPECT_LE(ran.output.size(), row.bound) << row.script;
  }
}

TEST(RunToEnd, AProgramThatCannotStartThrows) {
  SpawnOptions options;
  options.program = "/nonexistent/program";
  EXPECT_THROW(runToEnd(options), std::system_error);
}

}  // namespace
}  // namespace sorvenix::platform
