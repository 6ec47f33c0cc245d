#include "SorvenixCore/search/PathFilter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

// Which paths get an entry and how, the rule both the plug-ins' filter words
// and the agent's recent files follow.
TEST(PathFilter, PathsBecomeEntriesAsAFileSearchWouldSeeThem) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string real = folder.folder("real");  // a folder on disk, given without "/"
  const std::vector<std::string> paths = {
      "/docs/report.pdf", "docs/report.pdf", "/docs/sub/", real,   "report.pdf", "/",
      std::string("/docs/re\0port.pdf", 17), "/docs//notes.txt",
  };
  const struct {
    std::string query;
    std::vector<bool> matches;
  } cases[] = {
      // "docs/report.pdf" is read as "/docs/report.pdf"; "report.pdf" has no
      // folder and "/" no name: no entry; a name holding a NUL neither.
      {"report", {true, true, false, false, false, false, false, false}},
      {"docs/report", {true, true, false, false, false, false, false, false}},
      // A trailing "/" makes no folder; lstat does.
      {"folder:", {false, false, false, true, false, false, false, false}},
      {"sub", {false, false, true, false, false, false, false, false}},
      {"ext:txt", {false, false, false, false, false, false, false, true}},
      {"!report file:", {false, false, true, false, false, false, false, true}},
      // An empty query keeps everything, entries or not.
      {"", std::vector<bool>(paths.size(), true)},
  };
  for (const auto& c : cases) EXPECT_EQ(matchPaths(paths, Query(c.query)), c.matches) << c.query;
}

}  // namespace
}  // namespace sorvenix::core
