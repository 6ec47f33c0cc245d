#include "SorvenixCore/support/PrivatePlaces.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

namespace fs = std::filesystem;

// A user's data and cache folders with this system's applications beside
// others': the default one, one by --app that is gone (a leftover), one that
// only had a plug-in installed, a stranger's folder with a Plugins folder of
// its own, and the containers. The data folder is reached through a link.
class PrivatePlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_.write("real-share/Sorvenix/index.bin", "");
    tmp_.write("real-share/Other/Plugins/state.json", "{\"secret\":1}");
    tmp_.folder("real-share/Fresh/Plugins/.incoming");
    tmp_.write("real-share/Stranger/Plugins/list.txt", "mine");
    tmp_.write("real-share/sorvenix/Containers/leftover/credentials.txt", "password");
    tmp_.write("real-share/sorvenix/Importers/readme.txt", "");
    tmp_.write("cache/sorvenix/plugin-run/state.json", "{}");
    tmp_.write("cache/thumbnails/a.png", "");
    fs::create_directory_symlink(tmp_ / "real-share", tmp_ / "share");
    env_.set("XDG_DATA_HOME", tmp_ / "share");
    env_.set("XDG_CACHE_HOME", tmp_ / "cache");
  }

  sorvenix::testing::TemporaryFolder tmp_;
  sorvenix::testing::ScopedEnv env_;
};

TEST_F(PrivatePlacesTest, EveryApplicationsDataAndEveryContainerIsPrivateWhateverItsForm) {
  const std::string real = fs::canonical(tmp_.path()).string() + "/real-share";
  const struct {
    std::string path;
    bool hidden;
  } cases[] = {
      {tmp_ / "share/Sorvenix/index.bin", true},
      {real + "/Sorvenix", true},
      {real + "/Other/Plugins/state.json", true},
      {tmp_ / "share/Other/Plugins/state.json", true},
      {real + "/Fresh/Plugins", true},
      {real + "/sorvenix/Containers", true},
      {real + "/sorvenix/Containers/leftover/credentials.txt", true},
      {real + "/sorvenix/Containers/not-made-yet/file.txt", true},
      {tmp_ / "cache/sorvenix/plugin-run/state.json", true},
      {real + "/Stranger/Plugins/list.txt", false},
      {real + "/sorvenix/Importers/readme.txt", false},
      {real + "/sorvenix", false},
      {real, false},
      {real + "/SorvenixOther/index.bin", false},
      {tmp_ / "cache/thumbnails/a.png", false},
      {"/etc/passwd", false},
  };
  for (const auto& [path, hidden] : cases) EXPECT_EQ(PrivatePlaces::hold(path), hidden) << path;
}

TEST_F(PrivatePlacesTest, TheFoldersListEachPlaceAsWrittenAndResolved) {
  const std::string real = fs::canonical(tmp_.path()).string() + "/real-share";
  const std::vector<std::string> folders = PrivatePlaces::folders();
  for (const std::string& expected : {real + "/Sorvenix", tmp_ / "share/Sorvenix", real + "/Other", real + "/Fresh",
                                      real + "/sorvenix/Containers", tmp_ / "share/sorvenix/Containers"}) {
    EXPECT_NE(std::find(folders.begin(), folders.end(), expected), folders.end()) << expected;
  }
  for (const std::string& shown : {real + "/Stranger", real + "/sorvenix", real}) {
    EXPECT_EQ(std::find(folders.begin(), folders.end(), shown), folders.end()) << shown;
  }
  // What is made later counts at once.
  tmp_.write("real-share/Later/sorvenixd.lock", "");
  EXPECT_TRUE(PrivatePlaces::hold(real + "/Later/notes.txt"));
}

}  // namespace
}  // namespace sorvenix::core
