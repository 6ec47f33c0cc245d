/*
 * Checks how command-line arguments become Options: the defaults, each option's effect, the inputs
 * that are refused, and the exact usage text. Options::read() gives no value for arguments it does
 * not accept, so tests of valid input look inside the result and the test of invalid input only
 * checks that it is empty. Paths are made absolute or resolved while reading, so the tests prepare
 * real folders, links, the environment or the current directory beforehand.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "app/Options.hpp"

namespace sorvenix::app {
namespace {

using Arguments = std::vector<std::string>;

std::optional<Options> readOptions(const Arguments& arguments) { return Options::read(arguments); }

// The whole text must be the number: spaces, trailing letters, other notations and a second sign
// are refused. Both ends of the 64-bit range are read exactly, and one step beyond either gives no
// value instead of wrapping or clamping.
TEST(WholeNumber, ReadsAnOptionalSignAndDigitsWithinSixtyFourBits) {
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"5", 5},
      {"+5", 5},
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"8x", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {"5.0", std::nullopt},
      {"\xd9\xa5", std::nullopt},  // ARABIC-INDIC DIGIT FIVE is no decimal digit here
  };
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(Options, DefaultsWithoutArguments) {
  sorvenix::testing::TemporaryFolder cache;
  sorvenix::testing::ScopedEnv env;
  // The default index path is built from this variable, so setting it makes the expected path
  // known whatever the user's own cache folder is.
  env.set("XDG_CACHE_HOME", cache.path());
  const std::optional<Options> options = readOptions({});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->root, "/");
  EXPECT_EQ(options->indexURL, cache.path() + "/sorvenix/index.bin");
  EXPECT_FALSE(options->rebuild);
  EXPECT_TRUE(options->watch);
  EXPECT_EQ(options->threads, 16);
  EXPECT_EQ(options->limit, 20);
}

TEST(Options, EachOptionAndTheLastOccurrenceWins) {
  const std::optional<Options> options = readOptions({"--threads", "4", "--limit", "+5", "--rebuild", "--no-watch",
                                                      "--threads", "8", "--index", "/x/i.bin", "--index", "/y/j.bin"});
  ASSERT_TRUE(options);
  EXPECT_EQ(options->threads, 8);
  EXPECT_EQ(options->limit, 5);
  EXPECT_TRUE(options->rebuild);
  EXPECT_FALSE(options->watch);
  EXPECT_EQ(options->indexURL, "/y/j.bin");
}

// Reading keeps the number as given, and only workerThreads() brings it into the range from 1 to
// maxThreads: -3 stays -3 in threads but yields 1 worker. A negative limit is likewise passed
// through unchanged.
TEST(Options, ZeroAndNegativeNumbersAreAcceptedAndWorkerThreadsAreClamped) {
  const struct {
    const char* threads;
    std::int64_t value;
    int workers;
  } cases[] = {
      {"0", 0, 1}, {"-3", -3, 1}, {"1", 1, 1}, {"12", 12, 12}, {"9223372036854775807", INT64_MAX, Options::maxThreads}};
  for (const auto& c : cases) {
    const std::optional<Options> options = readOptions({"--threads", c.threads, "--limit", "-1"});
    ASSERT_TRUE(options) << c.threads;
    EXPECT_EQ(options->threads, c.value);
    EXPECT_EQ(options->workerThreads(), c.workers);
    EXPECT_EQ(options->limit, -1);
  }
}

TEST(Options, InvalidArgumentsGiveTheUsageText) {
  // Asking for help gives the same empty result as a mistake. An option without its value, a stray
  // word and the form with an equals sign are all refused, even after valid arguments.
  const Arguments cases[] = {
      {"--limit"},
      {"--threads", "8x"},
      {"--limit", " 5"},
      {"--limit", ""},
      {"--root"},
      {"--index"},
      {"--help"},
      {"-h"},
      {"stray"},
      {"PLUGIN"},
      {"--limit", "5", "plugin"},
      {"--no-watch", "mcp"},
      {"--rebuild", "--threads"},
      {"--root=/tmp"},
  };
  for (const Arguments& arguments : cases) {
    EXPECT_FALSE(readOptions(arguments)) << ::testing::PrintToString(arguments);
  }
}

TEST(Options, RootIsResolvedUnlessItIsTheTopFolderOrMissing) {
  sorvenix::testing::TemporaryFolder folder;
  // Resolved first because the expected roots are compared as text, and a link in the temporary
  // folder's own path would make them differ.
  const std::string real = std::filesystem::canonical(folder.path()).string();
  std::filesystem::create_directory(real + "/target");
  std::filesystem::create_directory_symlink(real + "/target", real + "/link");

  EXPECT_EQ(readOptions({"--root", real + "/link"})->root, real + "/target");
  EXPECT_EQ(readOptions({"--root", real + "/target/"})->root, real + "/target");
  // A path that does not exist is kept letter for letter, including its "..", while an existing
  // one loses links and a trailing slash.
  EXPECT_EQ(readOptions({"--root", real + "/missing/../x"})->root, real + "/missing/../x");
  EXPECT_EQ(readOptions({"--root", "/"})->root, "/");
  EXPECT_EQ(readOptions({"--root", "//"})->root, "/");
  // Whatever follows --root is the root, also something that looks like an option.
  EXPECT_EQ(readOptions({"--root", "--rebuild"})->root, "--rebuild");
}

TEST(Options, RelativePathsAreTakenAgainstTheCurrentDirectory) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string real = std::filesystem::canonical(folder.path()).string();
  std::filesystem::create_directory(real + "/sub");
  const std::filesystem::path saved = std::filesystem::current_path();
  // The folder is switched only around the read, so the checks show that relative paths are
  // settled at that moment. The index path is made absolute although neither cache nor the file in
  // it exists.
  std::filesystem::current_path(real);
  const std::optional<Options> options = readOptions({"--index", "cache/i.bin", "--root", "sub"});
  std::filesystem::current_path(saved);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->indexURL, real + "/cache/i.bin");
  EXPECT_EQ(options->root, real + "/sub");
}

// Compares the complete text, line breaks and indentation included, so any change to the wording
// has to be made here as well.
TEST(Options, UsageTextIsExact) {
  EXPECT_EQ(
      usageText(),
      "usage: sorvenix-cli [--root PATH] [--index FILE] [--rebuild] [--threads N] [--no-watch] [--limit N]\n"
      "\n"
      "Builds (or loads) a file-name index, keeps it updated from file-system events, then reads queries from "
      "stdin.\n"
      "Query terms separated by spaces are ANDed, matching is case-insensitive substring on the file name.\n"
      "Commands: :stats  :save  :limit N  :dump FILE  :subtree PATH|name:NAME  :q\n"
      "  :dump FILE writes every indexed path to FILE, one per line. :subtree prints a line per PATH or name:NAME\n"
      "  given: the entries below the folders it names, how many folders it names, and itself, tab-separated.\n");
}

}  // namespace
}  // namespace sorvenix::app
