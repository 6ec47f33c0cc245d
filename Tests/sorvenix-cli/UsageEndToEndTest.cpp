#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Options.hpp"
#include "sorvenix-cli/ProgramRun.hpp"

namespace sorvenix::cli {
namespace {

TEST(UsageEndToEnd, BadOptionsPrintTheUsageTextAndExitWithTwo) {
  const std::vector<std::string> cases[] = {
      {"--help"},
      {"--limit"},
      {"--threads", "8x"},
      {"--limit", " 5"},
      {"--limit", ""},
      {"--index"},
      {"PLUGIN"},
      {"--limit", "5", "plugin"},
      {"MCP"},  // only "mcp" itself is the MCP command
      {"--limit", "5", "mcp"},
  };
  for (const auto& arguments : cases) {
    testing::ProgramRun run(arguments, {"XDG_CACHE_HOME=/nonexistent-sorvenix-test"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.output, app::usageText()) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.error, "") << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace sorvenix::cli
