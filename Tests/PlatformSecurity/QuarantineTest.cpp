// Clearing the download quarantine attribute from an installed bundle.
#include "Platform/Security/Verifier/PluginVerifier.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::TemporaryFolder;

// With a size of 0, lgetxattr returns the length of the value without copying it, so an empty
// attribute still counts as present. Any error counts as absent. The l variant examines a link
// itself instead of following it.
bool quarantined(const std::string& path) { return lgetxattr(path.c_str(), quarantineAttribute, nullptr, 0) >= 0; }

TEST(QuarantineTest, ClearsTheWholeBundleButNotWhatLinksPointAt) {
  TemporaryFolder folder;
  const std::string bundle = folder.folder("Mail.sorvenixplugin");
  // Covers the bundle folder itself, hidden names and a file below a hidden folder, so a walk that
  // skips any of these fails.
  const std::vector<std::string> inside = {
      bundle,
      folder.write("Mail.sorvenixplugin/plugin.json", "{}"),
      folder.write("Mail.sorvenixplugin/.hidden", "x"),
      folder.folder("Mail.sorvenixplugin/a/b/.c"),
      folder.write("Mail.sorvenixplugin/a/b/.c/deep", "x"),
  };
  const std::string outside = folder.write("outside", "x");
  // Clearing that followed this link would strip the attribute from the outside file.
  folder.link("Mail.sorvenixplugin/a/link", outside);
  for (const std::string& path :
       std::vector<std::string>{inside[0], inside[1], inside[2], inside[3], inside[4], outside}) {
    // The outside file is marked too, or the last check could not tell whether it was left alone.
    if (lsetxattr(path.c_str(), quarantineAttribute, "1", 1, 0) != 0) {
      GTEST_SKIP() << "this file system keeps no user extended attributes: " << std::strerror(errno);
    }
  }

  PluginVerifier::clearQuarantine(bundle);

  for (const std::string& path : inside) EXPECT_FALSE(quarantined(path)) << path;
  EXPECT_TRUE(quarantined(outside));
}

}  // namespace
}  // namespace sorvenix::platform::security
