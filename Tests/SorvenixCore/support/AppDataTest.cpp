/*
 * Checks that AppData builds its paths from XDG_DATA_HOME and an application name, and that asking
 * for a path creates nothing on disk.
 */
#include "SorvenixCore/support/AppData.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

TEST(AppData, ItemsLieInTheNamedFolderOfTheDataHome) {
  sorvenix::testing::TemporaryFolder tmp;
  // Only named, not created here, so the existence check at the end can tell whether a call made
  // the folder.
  const std::string home = tmp / "share";
  sorvenix::testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", home);
  EXPECT_EQ(AppData::defaultAppName, "Sorvenix");
  EXPECT_EQ(AppData::directory(), home + "/Sorvenix");
  EXPECT_EQ(AppData::indexURL("Sorvenix"), home + "/Sorvenix/index.bin");
  EXPECT_EQ(AppData::pluginsDirectory("Sorvenix"), home + "/Sorvenix/Plugins");
  EXPECT_EQ(AppData::agentSocket("Sorvenix"), home + "/Sorvenix/agent.sock");
  // Without an argument the default name applies.
  EXPECT_EQ(AppData::indexURL(), AppData::indexURL("Sorvenix"));

  // Another name, unchanged, gives another directory.
  EXPECT_EQ(AppData::directory("Sorvenix Beta"), home + "/Sorvenix Beta");
  EXPECT_EQ(AppData::agentSocket("Sorvenix Beta"), home + "/Sorvenix Beta/agent.sock");

  // Nothing was created.
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace sorvenix::core
