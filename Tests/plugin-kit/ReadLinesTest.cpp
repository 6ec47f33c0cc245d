/*
 * Checks how a byte stream from a descriptor is cut into lines. Each test hands a list of writes
 * to a helper, which plays them through a pipe and collects the batches the reader calls back
 * with, plus the unfinished tail it returns. The tests then compare lines, batches and tail, with
 * and without a length limit.
 */
#include "plugin-kit/ReadLines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"

namespace sorvenix::kit {
namespace {

struct Read {
  std::vector<std::vector<std::string>> batches;
  std::string rest;
};

// Feeds the writes to a pipe one by one (each a read of its own, as the
// reader is slower than nothing) and reads the pipe to its end.
Read readAll(const std::vector<std::string>& writes, std::size_t maxLineBytes = unlimitedLineBytes) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  platform::files::FileDescriptor readEnd(fds[0]);
  // The writer needs its own thread: 200000 bytes overfill a default Linux pipe, so write blocks
  // until the reader drains it. Its closing of the write end is what gives the reader its end of
  // file.
  std::thread writer([&writes, fd = fds[1]] {
    for (const auto& bytes : writes) {
      std::size_t done = 0;
      // A write may take fewer bytes than offered, so the loop goes on from where it stopped.
      while (done < bytes.size())
        done += static_cast<std::size_t>(::write(fd, bytes.data() + done, bytes.size() - done));
    }
    ::close(fd);
  });
  Read result;
  result.rest = readLines(
      readEnd.get(), [&](LineBatch lines) { result.batches.emplace_back(lines.begin(), lines.end()); }, maxLineBytes);
  writer.join();
  return result;
}

std::vector<std::string> allLines(const Read& read) {
  std::vector<std::string> lines;
  for (const auto& batch : read.batches) lines.insert(lines.end(), batch.begin(), batch.end());
  return lines;
}

TEST(ReadLines, CutsLinesAtLineFeedsOnly) {
  const Read one = readAll({"a\n\nb"});
  EXPECT_EQ(one.batches, (std::vector<std::vector<std::string>>{{"a", ""}}));
  EXPECT_EQ(one.rest, "b");

  const Read cr = readAll({"a\r\n"});
  EXPECT_EQ(allLines(cr), std::vector<std::string>{"a\r"});
  EXPECT_EQ(cr.rest, "");

  // Four writes, two lines: a line may span reads, and its pieces are joined.
  const Read split = readAll({"{\"a\":", "1}", "\nx", "y\n"});
  EXPECT_EQ(allLines(split), (std::vector<std::string>{"{\"a\":1}", "xy"}));
  EXPECT_EQ(readAll({}).rest, "");
  EXPECT_TRUE(readAll({}).batches.empty());
}

TEST(ReadLines, SkipsLinesLongerThanTheLimitWhole) {
  const std::string big(200000, 'x');
  // With a limit of 5, "12345" just fits. The over-long tail is dropped too, so rest is empty.
  const Read read =
      readAll({"ok\n", big.substr(0, 100000), big.substr(100000) + "\nafter\n", "12345\n", "tail-too-long"}, 5);
  EXPECT_EQ(allLines(read), (std::vector<std::string>{"ok", "after", "12345"}));
  EXPECT_EQ(read.rest, "");
  const Read within = readAll({"abc\n", "de"}, 5);
  EXPECT_EQ(within.rest, "de");
  // A long line whose line feed comes in the same read.
  EXPECT_EQ(allLines(readAll({"toolong\nok\n"}, 5)), std::vector<std::string>{"ok"});
}

}  // namespace
}  // namespace sorvenix::kit
