#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/ForeignNames.hpp"
#include "Support/TemporaryFolder.hpp"
#include "app/Options.hpp"
#include "sorvenix-cli/MCPCommand.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/ProgramRun.hpp"

namespace sorvenix::cli {
namespace {

// The usage text as it is, and one line more that names the fault (none for
// a request for help).
TEST(UsageEndToEnd, BadOptionsPrintTheUsageTextAndTheFaultAndExitWithTwo) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--help"}, ""},
      {{"-h"}, ""},
      {{"--foo"}, "error: unknown option --foo\n"},
      {{"--root", "/", "-x"}, "error: unknown option -x\n"},
      {{"--limit"}, "error: --limit needs a whole number\n"},
      {{"--threads", "8x"}, "error: --threads needs a whole number, not \"8x\"\n"},
      {{"--limit", " 5"}, "error: --limit needs a whole number, not \" 5\"\n"},
      {{"--limit", ""}, "error: --limit needs a whole number, not \"\"\n"},
      {{"--index"}, "error: --index needs a file\n"},
      {{"--root"}, "error: --root needs a folder\n"},
      {{"PLUGIN"}, "error: unexpected argument PLUGIN\n"},
      {{"--limit", "5", "plugin"}, "error: unexpected argument plugin\n"},
      {{"MCP"}, "error: unexpected argument MCP\n"},  // only "mcp" itself is the MCP command
      {{"--limit", "5", "mcp"}, "error: unexpected argument mcp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    testing::ProgramRun run(c.arguments, {"XDG_CACHE_HOME=/nonexistent-sorvenix-test"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 2);
    EXPECT_EQ(run.output, app::usageText());
    EXPECT_EQ(run.error, c.error);
  }
}

// An index file that is a folder could never be saved: said before the
// scan, which would otherwise run to its end first.
TEST(UsageEndToEnd, AnIndexFileThatIsAFolderEndsTheRunBeforeTheScan) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string tree = folder.folder("tree");
  folder.write("tree/a.txt", "a");
  const std::string index = folder.folder("index.bin");
  testing::ProgramRun run({"--root", tree, "--index", index, "--no-watch"},
                          {"XDG_CACHE_HOME=" + folder.path() + "/cache"});
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.finish(), 2);
  EXPECT_EQ(run.error, "error: --index " + index + ": Is a directory\n");
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(std::filesystem::is_empty(index));
}

// What the command line tells its user names only what is here: the three
// usage texts, and index mode's lines as it scans, watches and answers
// :stats (the watcher's lines among them).
TEST(UsageEndToEnd, TheUsageAndIndexModesLinesNameOnlyWhatIsHere) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string tree = folder.folder("tree");
  folder.write("tree/a.txt", "a");
  testing::ProgramRun run({"--root", tree, "--index", folder.path() + "/index.bin"},
                          {"XDG_CACHE_HOME=" + folder.path() + "/cache"});
  ASSERT_TRUE(run.started());
  run.write(":stats\n");
  ASSERT_EQ(run.finish(), 0) << run.error;
  EXPECT_NE(run.error.find("\nlast event id: "), std::string::npos) << run.error;
  sorvenix::testing::expectNoForeignNames(
      {app::usageText(), PluginCommand::usageText(), MCPCommand::usageLine(), run.output, run.error});
}

}  // namespace
}  // namespace sorvenix::cli
