/*
 * Checks how an identity is worked out from a program's path: the enclosing bundle and its
 * Info.plist give name, identifier, version and folder, and anything that does not qualify gives
 * the default identity. The fixture lays out bundles below a temporary folder and hands back the
 * program path, which each test feeds to AppIdentity::forProgram() before comparing the result as
 * a whole. Expected bundle paths are spelled from the canonical root, so links in the path of the
 * temporary folder do not matter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Support/TemporaryFolder.hpp"
#include "app/AppIdentity.hpp"

namespace sorvenix::app {
namespace {

namespace fs = std::filesystem;

std::string plistXML(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         entries + "</dict></plist>\n";
}

class AppIdentityTest : public ::testing::Test {
 protected:
  testing::TemporaryFolder folder;
  // Declared after folder because its initializer reads folder.path(), and members are initialized
  // in order of declaration.
  std::string root = fs::canonical(folder.path()).string();

  // A bundle folder with the given Info.plist bytes (none when empty) and the
  // program at Contents/MacOS/sorvenix-cli; returns the program path.
  std::string makeBundle(const std::string& bundle, const std::string& infoPlist) {
    if (!infoPlist.empty()) folder.write(bundle + "/Contents/Info.plist", infoPlist);
    return folder.write(bundle + "/Contents/MacOS/sorvenix-cli", "#!/bin/sh\n");
  }
};

TEST_F(AppIdentityTest, ProgramInsideABundleReportsTheBundle) {
  const std::string program =
      makeBundle("Apps/Finder X.app", plistXML("<key>CFBundleIdentifier</key><string>org.example.finder</string>"
                                               "<key>CFBundleName</key><string>Finder X</string>"
                                               "<key>CFBundleShortVersionString</key><string>1.4.2</string>"));
  const AppIdentity expected{"Finder X", "org.example.finder", "1.4.2", root + "/Apps/Finder X.app"};
  EXPECT_EQ(AppIdentity::forProgram(program), expected);

  // Started through a link on the search path.
  fs::create_directories(root + "/bin");
  // The link's own folder, bin, is no part of a bundle, so the expected identity can only come
  // from following the link to its target.
  fs::create_symlink(program, root + "/bin/sorvenix-cli");
  EXPECT_EQ(AppIdentity::forProgram(root + "/bin/sorvenix-cli"), expected);

  // Started by a relative path, and by its bare name from its own folder.
  const fs::path saved = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end. The checks
  // in between are EXPECTs, which let the test run on to that point after a failure.
  fs::current_path(root + "/Apps");
  EXPECT_EQ(AppIdentity::forProgram("Finder X.app/Contents/MacOS/sorvenix-cli"), expected);
  fs::current_path(root + "/Apps/Finder X.app/Contents/MacOS");
  EXPECT_EQ(AppIdentity::forProgram("sorvenix-cli"), expected);
  // The root holds no sorvenix-cli of its own, so the same bare name that found the bundle a
  // moment ago now gives the defaults.
  fs::current_path(root);
  EXPECT_EQ(AppIdentity::forProgram("sorvenix-cli"), AppIdentity{});
  fs::current_path(saved);
}

TEST_F(AppIdentityTest, BinaryPropertyListsAreReadToo) {
  const std::string plist =
      testing::TemporaryFolder::read(SORVENIX_SOURCE_DIR "/Tests/sorvenix-cli/fixtures/Info-binary.plist");
  // An empty string would make makeBundle() write no Info.plist at all, and the comparison below
  // would then fail for a misleading reason.
  ASSERT_FALSE(plist.empty());
  const std::string program = makeBundle("Binary.app", plist);
  EXPECT_EQ(AppIdentity::forProgram(program),
            (AppIdentity{"Binary Finder", "org.example.binary", "2.5", root + "/Binary.app"}));
}

TEST_F(AppIdentityTest, MissingValuesFallBackOneByOne) {
  const std::string noVersion =
      makeBundle("A.app", plistXML("<key>CFBundleIdentifier</key><string>org.example.a</string>"
                                   "<key>CFBundleName</key><string>Alpha</string>"));
  EXPECT_EQ(AppIdentity::forProgram(noVersion), (AppIdentity{"Alpha", "org.example.a", "dev", root + "/A.app"}));

  // A value of the wrong type counts as missing: the integer 7 gives way to the default name
  // "Sorvenix", while identifier and version still come from the same plist.
  const std::string noName = makeBundle("B.app", plistXML("<key>CFBundleIdentifier</key><string>org.example.b</string>"
                                                          "<key>CFBundleName</key><integer>7</integer>"
                                                          "<key>CFBundleShortVersionString</key><string>3</string>"));
  EXPECT_EQ(AppIdentity::forProgram(noName), (AppIdentity{"Sorvenix", "org.example.b", "3", root + "/B.app"}));
}

TEST_F(AppIdentityTest, AnythingElseGivesTheDefaults) {
  // The identifier here is valid, so in the cases that use it whole, the folder's name alone must
  // rule the bundle out.
  const std::string withId = plistXML("<key>CFBundleIdentifier</key><string>org.example.c</string>");
  const std::string programs[] = {
      makeBundle("Plain/Folder", withId),                                                 // no ".app"
      makeBundle("NoId.app", plistXML("<key>CFBundleName</key><string>No Id</string>")),  // no identifier
      makeBundle("NumberId.app", plistXML("<key>CFBundleIdentifier</key><integer>5</integer>")),
      makeBundle("NoPlist.app", ""),
      makeBundle("Damaged.app", withId.substr(0, withId.size() / 2)),
      makeBundle("Array.app", "<?xml version=\"1.0\"?><plist><array><string>x</string></array></plist>"),
      makeBundle(".app", withId),                                       // no name before ".app"
      folder.write("Deep.app/Contents/MacOS/Tools/sorvenix-cli", "x"),  // three folders below
      root + "/Missing.app/Contents/MacOS/sorvenix-cli",
      "/",
      "",
  };
  for (const std::string& program : programs) {
    const AppIdentity identity = AppIdentity::forProgram(program);
    EXPECT_EQ(identity, AppIdentity{}) << program;
    EXPECT_FALSE(identity.bundle) << program;
  }
  // Spells out the default values, which the other tests take for granted when they compare with
  // AppIdentity{}.
  EXPECT_EQ(AppIdentity{}, (AppIdentity{"Sorvenix", "com.dravimo.sorvenix", "dev", std::nullopt}));
}

// Holds as long as the test program is not itself built into an application bundle.
TEST(AppIdentity, TheTestProgramItselfIsNoBundle) { EXPECT_EQ(AppIdentity::current(), AppIdentity{}); }

}  // namespace
}  // namespace sorvenix::app
