// The seal of a bundle around its executable: what it lists, what stays
// out of it, and each change to the bundle that breaks it.
#include "Platform/Security/Signatures/BundleSeal.hpp"
#include "Support/TemporaryFolder.hpp"

#include <sys/stat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace sorvenix::platform::security {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;

// Written out here so that the listing test compares the seal with a value the code under test did
// not compute. It matches only while plugin.json holds exactly these two bytes.
const std::string emptyObjectDigest = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";  // of "{}"

// Gives each test a fresh bundle that mixes entries the seal lists with the three kinds it leaves
// out: the executable, its .sig file and the .copies folder beside it.
class BundleSealTest : public ::testing::Test {
 protected:
  // EveryOtherChangeBreaksIt also calls this directly, so it must be able to build the bundle
  // again from nothing. create_symlink throws if the alias is still there.
  void SetUp() override {
    folder_.write("W.sorvenixplugin/plugin.json", "{}");
    folder_.write("W.sorvenixplugin/bin/weather", "the program");
    folder_.write("W.sorvenixplugin/bin/weather.sig", "its signature");
    folder_.write("W.sorvenixplugin/bin/Resources/icon.png", "png");
    folder_.write("W.sorvenixplugin/bin/.copies/notes.db", "a copy");
    folder_.write("W.sorvenixplugin/l10n/de.json", R"({"name":"Wetter"})");
    fs::create_symlink("icon.png", bundle() + "/bin/Resources/alias");
  }

  std::string bundle() const { return folder_ / "W.sorvenixplugin"; }
  std::string executable() const { return bundle() + "/bin/weather"; }

  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. On
  // failure the caller goes on with an empty seal.
  BundleSeal sealed() {
    std::string error;
    const std::optional<BundleSeal> seal = sealBundle(bundle(), executable(), error);
    EXPECT_TRUE(seal) << error;
    return seal.value_or(BundleSeal{});
  }

  TemporaryFolder folder_;
};

TEST_F(BundleSealTest, ListsEveryOtherEntryByItsPathInTheBundle) {
  const BundleSeal seal = sealed();
  EXPECT_EQ(seal.executable, "bin/weather");
  std::vector<std::string> paths;
  for (const auto& [path, value] : seal.files) paths.push_back(path);
  // The comparison depends on order, so files must iterate by ascending path. Folders have no
  // entries of their own, and neither weather.sig nor .copies/notes.db may appear.
  EXPECT_EQ(paths, (std::vector<std::string>{"bin/Resources/alias", "bin/Resources/icon.png", "l10n/de.json",
                                             "plugin.json"}));
  EXPECT_EQ(seal.files.at("plugin.json"), emptyObjectDigest);
  // A link is recorded by the text of its target, not by the digest of the file it leads to.
  EXPECT_EQ(seal.files.at("bin/Resources/alias"), "link:icon.png");
  EXPECT_TRUE(holdsSeal(executable(), seal));
  // The path to the executable is taken lexically, as callers join it.
  EXPECT_TRUE(holdsSeal(bundle() + "/./bin/../bin//weather", seal));
  EXPECT_FALSE(holdsSeal(folder_ / "elsewhere/weather", seal));
}

// The executable (sealed by the envelope's own digest), its signature and
// the host's copies beside it change after signing; so may the folders.
TEST_F(BundleSealTest, WhatStaysOutMayChange) {
  const BundleSeal seal = sealed();
  folder_.write("W.sorvenixplugin/bin/weather", "another program");
  folder_.write("W.sorvenixplugin/bin/weather.sig", "another signature");
  // This adds a file rather than changing notes.db, so new names under .copies must be ignored
  // too.
  folder_.write("W.sorvenixplugin/bin/.copies/contacts.db", "another copy");
  fs::create_directories(bundle() + "/empty");
  EXPECT_TRUE(holdsSeal(executable(), seal));
}

TEST_F(BundleSealTest, EveryOtherChangeBreaksIt) {
  // The lambdas only describe the changes; the loop below runs each one against a newly sealed
  // bundle, so one entry cannot hide the effect of another.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"plugin.json rewritten", [&] { folder_.write("W.sorvenixplugin/plugin.json", R"({"access":{}})"); }},
      {"a translation added", [&] { folder_.write("W.sorvenixplugin/l10n/fr.json", "{}"); }},
      {"a file added deep down", [&] { folder_.write("W.sorvenixplugin/bin/Resources/a/b/c", ""); }},
      {"a file taken away", [&] { fs::remove(bundle() + "/l10n/de.json"); }},
      {"a link pointed elsewhere",
       [&] {
         // create_symlink does not replace an existing link, so the old one goes first. The new
         // target resolves to the bundle's own plugin.json, so the link still works and stays
         // inside; only its text differs.
         fs::remove(bundle() + "/bin/Resources/alias");
         fs::create_symlink("../../plugin.json", bundle() + "/bin/Resources/alias");
       }},
      {"a folder of copies that is not beside the executable",
       [&] { folder_.write("W.sorvenixplugin/l10n/.copies/x.json", "{}"); }},
      {"another signature file", [&] { folder_.write("W.sorvenixplugin/plugin.json.sig", "x"); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo((bundle() + "/bin/pipe").c_str(), 0600), 0); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // The order matters: clear, rebuild, seal, then change. Without the clearing, the previous
    // change would be sealed in and SetUp would throw on the existing alias.
    fs::remove_all(bundle());
    SetUp();
    const BundleSeal seal = sealed();
    change();
    EXPECT_FALSE(holdsSeal(executable(), seal));
  }
}

TEST_F(BundleSealTest, RefusesWhatItCannotSeal) {
  std::string error;
  EXPECT_FALSE(sealBundle(bundle() + "/l10n", executable(), error));
  EXPECT_EQ(error, executable() + " isn't inside the bundle " + bundle() + "/l10n");
  // The bundle folder itself does not count as an executable inside the bundle.
  EXPECT_FALSE(sealBundle(bundle(), bundle(), error));

  // Made only after the checks above, since the FIFO makes the whole bundle impossible to seal.
  // The error names it by its path within the bundle.
  ASSERT_EQ(mkfifo((bundle() + "/bin/pipe").c_str(), 0600), 0);
  EXPECT_FALSE(sealBundle(bundle(), executable(), error));
  EXPECT_EQ(error, bundle() + ": bin/pipe is neither a file, a folder nor a link");
}

TEST(SealedPathsTest, AreNormalAndRelative) {
  // This judges only the form of a path, so ".copies" passes although the seal leaves such a
  // folder out. "a/..b" passes because "..b" is an ordinary name that merely starts with two dots.
  for (const char* path : {"a", "a/b", ".copies", "a/..b"}) EXPECT_TRUE(isSealedPath(path)) << path;
  for (const char* path : {"", "/a", "a/", "a//b", ".", "./a", "a/..", "../a"}) EXPECT_FALSE(isSealedPath(path)) << path;
}

}  // namespace
}  // namespace sorvenix::platform::security
