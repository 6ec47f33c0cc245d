/*
 * Checks the text form of durations and the exact bytes log() sends to standard error. The latter
 * is read back through a pipe put in place of descriptor 2.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "app/Log.hpp"

namespace sorvenix::app {
namespace {

// The unit is chosen before rounding, so 0.999996 s stays in milliseconds and reads "1000.00 ms".
TEST(FormatDuration, MillisecondsBelowOneSecondThenSeconds) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0.00 ms"},        {0.000004, "0.00 ms"},    {0.0123456, "12.35 ms"}, {0.5, "500.00 ms"},
      {0.9999, "999.90 ms"}, {0.999996, "1000.00 ms"}, {1, "1.00 s"},           {75.25, "75.25 s"},
      {3600, "3600.00 s"},   {-0.5, "-500.00 ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(formatDuration(1e300).size(), 301u + 3 + 2);  // every digit, ".00", " s"
}

TEST(Log, WritesOneLineOfUTF8BytesToStandardError) {
  int pipes[2];
  ASSERT_EQ(pipe2(pipes, O_CLOEXEC), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(pipes[1], STDERR_FILENO);
  log("loaded 3 entries from /tmp/caf\xc3\xa9/index.bin in 1.00 ms");
  log("");
  // Together with closing pipes[1] this removes the last write end. Were one left open, the read
  // loop below would never see the end of the data and would hang.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(pipes[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(pipes[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(pipes[0]);
  EXPECT_EQ(text, "loaded 3 entries from /tmp/caf\xc3\xa9/index.bin in 1.00 ms\n\n");
}

}  // namespace
}  // namespace sorvenix::app
