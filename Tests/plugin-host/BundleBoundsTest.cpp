/*
 * Checks that checkBundleBounds refuses a plug-in folder holding more entries or bytes than its
 * limits allow. A table pairs a function that fills a fresh temporary folder with the message
 * expected, and a loop runs each pair through pluginError, which gives "no error" when nothing is
 * refused.
 */
#include "plugin-host/Packaging/BundleBounds.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ManifestFixtures.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::pluginError;

// Folders against a bound of 3 entries and 100 bytes: files count by their
// size wherever they lie in the folder, a sparse file by its whole size,
// a link as one entry whatever it points at.
TEST(BundleBounds, EntriesAndBytesCountAsAnArchivesDo) {
  const ArchiveLimits limits{.maxEntries = 3, .maxBytes = 100};
  const std::string tooLarge = "Invalid plugin: the plugin folder holds more than 100 bytes";
  const std::string tooMany = "Invalid plugin: the plugin folder holds more than 3 files";
  TemporaryFolder outside;
  const std::string huge = outside.write("huge.bin", std::string(1000, 'x'));
  struct Case {
    const char* name;
    std::function<void(const TemporaryFolder&)> fill;
    std::string expected;
  };
  // Folders count as entries too, so a/b/c makes three of them, a, a/b and the file, and with its
  // 100 bytes meets both bounds exactly.
  const std::vector<Case> cases = {
      {"at the bound", [](const TemporaryFolder& f) { f.write("a/b/c", std::string(100, 'x')); }, "no error"},
      {"a byte past it, in two files",
       [](const TemporaryFolder& f) {
         // Neither file passes the bound alone; 60 + 41 makes 101.
         f.write("a", std::string(60, 'x'));
         f.write("b", std::string(41, 'x'));
       },
       tooLarge},
      {"sparse", [](const TemporaryFolder& f) { fs::resize_file(f.write("s", ""), 101); }, tooLarge},
      {"a link to a large file", [&](const TemporaryFolder& f) { fs::create_symlink(huge, f.path() + "/l"); },
       "no error"},
      {"one entry too many",
       [](const TemporaryFolder& f) {
         // Four entries: a, a/b, a/c and d. The files are empty, so only the entry bound can
         // refuse them.
         f.write("a/b", "");
         f.write("a/c", "");
         f.folder("d");
       },
       tooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder bundle;
    c.fill(bundle);
    EXPECT_EQ(pluginError([&] { checkBundleBounds(bundle.path(), limits); }), c.expected);
  }
  EXPECT_EQ(pluginError([&] { checkBundleBounds(outside.path() + "/missing", limits); }), "no error")
      << "what is no folder is left to the manifest's load";
}

}  // namespace
}  // namespace sorvenix::host
