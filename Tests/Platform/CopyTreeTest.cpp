/*
 * Checks how write errors are worded and classified, and that copying a tree keeps contents,
 * permission bits and links. The last test joins the two: it copies into a small full disk,
 * mounted in a separate mount namespace, and expects the copy's exception to carry both the
 * failing target path and the full-disk error.
 */
#include "Platform/Files/CopyTree.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/Files/WriteErrors.hpp"
#include "Support/FullDisk.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::files {
namespace {

namespace fs = std::filesystem;

// Uses symlink_status so that a link is not followed to its target's permissions.
fs::perms permissionsOf(const std::string& path) { return fs::symlink_status(path).permissions(); }

TEST(WriteErrors, AFullDiskIsSaidAsSuchAndComparesAsTheSystemsError) {
  const struct {
    int error;
    std::string message;
    bool full;
  } cases[] = {
      {ENOSPC, "the disk is full (" + std::generic_category().message(ENOSPC) + ")", true},
      {EDQUOT, "the disk quota is used up (" + std::generic_category().message(EDQUOT) + ")", true},
      {EROFS, std::generic_category().message(EROFS), false},
  };
  for (const auto& c : cases) {
    const std::error_code code = writeError(c.error);
    EXPECT_EQ(code.message(), c.message);
    // The special wording must not cost comparability: callers can still test the code against the
    // plain errno condition.
    EXPECT_EQ(code, std::error_condition(c.error, std::generic_category())) << c.message;
    EXPECT_EQ(isFullDisk(code), c.full) << c.message;
    // A code straight from the system category, not made by writeError, must be classified the
    // same way.
    EXPECT_EQ(isFullDisk(std::error_code(c.error, std::system_category())), c.full) << c.message;
  }
  EXPECT_EQ(std::system_error(writeError(ENOSPC), "cannot write /x").what(),
            "cannot write /x: the disk is full (" + std::generic_category().message(ENOSPC) + ")");
}

// The copy has the files' bytes and permission bits, the folders' bits
// (set last, so a read-only folder is still filled), and links as links.
TEST(CopyTree, CopiesFilesFoldersAndLinksWithTheirPermissions) {
  sorvenix::testing::TemporaryFolder tmp;
  tmp.write("from/plugin.json", "{}");
  tmp.write("from/bin/tool", "#!/bin/sh\n");
  fs::permissions(tmp / "from/bin/tool", fs::perms(0750));
  tmp.write("from/locked/data", "x");
  tmp.link("from/bin/alias", "tool");
  // Locked only after data is written into it; 0555 has no write bit, so an ordinary user could
  // add nothing afterwards.
  fs::permissions(tmp / "from/locked", fs::perms(0555));

  copyTree(tmp / "from", tmp / "to");
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(tmp / "to/plugin.json"), "{}");
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(tmp / "to/bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(tmp / "to/locked/data"), "x");
  EXPECT_EQ(permissionsOf(tmp / "to/bin/tool"), fs::perms(0750));
  EXPECT_EQ(permissionsOf(tmp / "to/locked"), fs::perms(0555));
  EXPECT_EQ(permissionsOf(tmp / "to"), permissionsOf(tmp / "from"));
  EXPECT_TRUE(fs::is_symlink(tmp / "to/bin/alias"));
  EXPECT_EQ(fs::read_symlink(tmp / "to/bin/alias"), "tool");
  // Both folders get their write bit back, because removing the entries inside needs it when the
  // temporary tree is cleaned up.
  fs::permissions(tmp / "from/locked", fs::perms(0755));
  fs::permissions(tmp / "to/locked", fs::perms(0755));
}

// std::filesystem::copy reports a full disk met inside a file as an
// input/output error, naming the source; the copy says which file found no
// room, and that the disk is full.
TEST(CopyTree, AFullDiskNamesTheFileThatFoundNoRoom) {
  sorvenix::testing::TemporaryFolder tmp;
  // One mebibyte, so that the room freed below holds the new folder but not this file.
  tmp.write("from/big", std::string(1 << 20, 'x'));
  tmp.folder("disk");
  const sorvenix::testing::NamespaceRun inside = sorvenix::testing::runInMountNamespace([&](int pipe) {
    sorvenix::testing::mountFullDisk(pipe, tmp / "disk");
    fs::remove(sorvenix::testing::fullDiskFiller(tmp / "disk"));  // room for the folder, not for the file
    try {
      copyTree(tmp / "from", tmp / "disk/to");
    } catch (const fs::filesystem_error& error) {
      // Path, message and the full-disk verdict are joined by newlines, so the one string that
      // comes back can be compared whole. A copy that wrongly succeeds gives "copied" instead.
      return error.path1().string() + "\n" + error.code().message() + "\n" + (isFullDisk(error.code()) ? "full" : "");
    }
    return std::string("copied");
  });
  // Where the namespace can't be set up, the output gives the reason for skipping.
  if (!inside.ran) GTEST_SKIP() << inside.output;
  EXPECT_EQ(inside.output,
            tmp / "disk/to/big" + "\nthe disk is full (" + std::generic_category().message(ENOSPC) + ")\nfull");
}

}  // namespace
}  // namespace sorvenix::platform::files
