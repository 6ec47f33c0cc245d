/*
 * Checks that AppData builds its paths from $XDG_DATA_HOME plus a folder name, and that asking for
 * them creates nothing on disk. DataHome sets the variable for the length of the test and puts the
 * earlier state back when destroyed.
 */
#include "SorvenixCore/AppData.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>

#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

// Points $XDG_DATA_HOME at a folder for one test.
class DataHome {
 public:
  explicit DataHome(const std::string& path) {
    // Copied before setenv, which may invalidate the pointer getenv returned. An unset variable
    // leaves old_ empty, so the destructor unsets it again.
    if (const char* v = getenv("XDG_DATA_HOME")) old_ = v;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~DataHome() {
    if (old_) setenv("XDG_DATA_HOME", old_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
  }

 private:
  std::optional<std::string> old_;
};

TEST(AppData, ItemsLieInTheNamedFolderOfTheDataHome) {
  sorvenix::testing::TemporaryFolder tmp;
  // Only named, not created, so the last check can tell whether a path call made it.
  const std::string home = tmp / "share";
  DataHome env(home);
  EXPECT_EQ(AppData::defaultAppName, "Sorvenix");
  EXPECT_EQ(AppData::directory(), home + "/Sorvenix");
  EXPECT_EQ(AppData::indexURL("Sorvenix"), home + "/Sorvenix/index.bin");
  EXPECT_EQ(AppData::pluginsDirectory("Sorvenix"), home + "/Sorvenix/Plugins");
  EXPECT_EQ(AppData::agentSocket("Sorvenix"), home + "/Sorvenix/agent.sock");
  EXPECT_EQ(AppData::indexURL(), AppData::indexURL("Sorvenix"));

  // Another name, unchanged, gives another directory.
  EXPECT_EQ(AppData::directory("Sorvenix Beta"), home + "/Sorvenix Beta");
  EXPECT_EQ(AppData::agentSocket("Sorvenix Beta"), home + "/Sorvenix Beta/agent.sock");

  // Nothing was created.
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace sorvenix::core
