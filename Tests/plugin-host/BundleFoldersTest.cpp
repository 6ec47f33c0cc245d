#include "plugin-host/BundleFolders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;

// Bundles and projects, and the folders in and around them.
TEST(BundleFolders, AFolderInOrBelowABundleOrProjectIsThePluginsAuthors) {
  TemporaryFolder root;
  root.write("Downloads/weather.sorvenixplugin/bin/weather", "");
  root.write("Downloads/weather-1.0/plugin.json", "{}");
  root.folder("Downloads/weather-1.0/l10n");
  root.write("projects/mac-like/Info.plist", "<plist/>");
  const std::string program = root.write("projects/mac-like/weather", "");
  ::chmod(program.c_str(), 0755);
  root.write("projects/plist-only/Info.plist", "<plist/>");
  root.write("projects/plist-only/notes.txt", "");
  const std::string tool = root.write("projects/tools/run", "");
  ::chmod(tool.c_str(), 0755);
  const struct {
    std::string folder;
    bool authors;
  } cases[] = {
      {"Downloads/weather.sorvenixplugin", true},
      {"Downloads/weather.sorvenixplugin/bin", true},
      {"Downloads/weather-1.0", true},  // a bundle by another name: its plugin.json tells
      {"Downloads/weather-1.0/l10n", true},
      {"projects/mac-like", true},
      {"Downloads", false},  // the user's folder, beside the bundles in it
      {"projects/plist-only", false},
      {"projects/tools", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(liesInPluginBundle(root / c.folder), c.authors) << c.folder;
  }
}

}  // namespace
}  // namespace sorvenix::host
