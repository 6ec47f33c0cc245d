#include "Platform/DirListing/MountTable.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include "Support/MountNamespace.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::dirlisting {
namespace {

// Lines in the order a system would list them.
constexpr const char* kMountinfo =
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "21 27 0:20 / /proc rw,relatime shared:2 master:1 - proc proc rw\n"
    "60 27 8:1 / /home rw - ext4 /dev/sda1 rw\n"
    "61 27 0:40 / /tmp rw - tmpfs tmpfs rw\n"
    "62 27 254:0 /srv/data /data rw - ext4 /dev/vda rw\n"
    "63 27 8:1 / /mnt/home2 rw - ext4 /dev/sda1 rw\n"
    "64 27 0:50 /@home /home3 rw - btrfs /dev/sdb rw,ssd,subvol=/@home\n"
    "65 27 0:50 /@home/ann /mnt/ann rw - btrfs /dev/sdb rw,ssd,subvol=/@home\n"
    "66 27 0:51 / /mnt/with\\040space rw - nfs4 server:/x rw\n"
    "67 27 0:52 / /media/gdrive rw - fuse.rclone drive: rw\n"
    "68 27 8:17 / /media/usb rw - fuseblk /dev/sdc1 rw\n"
    "69 27 8:18 / /media/stick rw - vfat /dev/sdd1 rw\n"
    "this line is not a mount\n"
    "70 27 0:60 / /a/b rw - tmpfs tmpfs rw\n"
    "71 27 8:2 / /a rw - ext4 /dev/sde rw\n"
    "72 27 0:61 / /c rw - tmpfs tmpfs rw\n"
    "73 72 8:3 / /c rw - xfs /dev/sdf rw\n"
    "74 27 0:62 / /var/lib/docker/x rw - overlay overlay rw\n";

TEST(MountTable, MountRule) {
  const MountTable table = MountTable::parse(kMountinfo);
  struct Row { const char* path; bool unentered; };
  const Row rows[] = {
      {"/", false},
      {"/proc", true},                // virtual
      {"/home", false},               // local disk
      {"/tmp", true},                 // temporary
      {"/tmp/", false},               // paths are compared exactly
      {"/data", true},                // bind mount of a folder of /
      {"/mnt/home2", true},           // second mount of /home's device
      {"/home3", false},              // btrfs subvolume
      {"/mnt/ann", true},             // a folder inside that subvolume
      {"/mnt/with space", true},      // remote, escaped path
      {"/mnt/with\\040space", false},
      {"/media/gdrive", true},        // FUSE
      {"/media/usb", false},          // local disk through FUSE
      {"/media/stick", false},
      {"/a/b", false},                // covered by the later mount on /a
      {"/a", false},
      {"/c", false},                  // tmpfs covered by xfs on the same path
      {"/var/lib/docker/x", true},    // overlay
      {"/nowhere", false},
  };
  for (const Row& r : rows) EXPECT_EQ(table.isUnentered(r.path), r.unentered) << r.path;

  EXPECT_TRUE(table.hasUnenteredIn("/"));
  EXPECT_TRUE(table.hasUnenteredIn("/mnt"));
  EXPECT_TRUE(table.hasUnenteredIn("/media"));
  EXPECT_TRUE(table.hasUnenteredIn("/var/lib/docker"));
  EXPECT_FALSE(table.hasUnenteredIn("/a"));
  EXPECT_FALSE(table.hasUnenteredIn("/home"));
  EXPECT_FALSE(table.hasUnenteredIn("/var"));
}

TEST(MountTable, EmptyOrForeignTextEntersEverything) {
  for (const char* text : {"", "\n\n", "1 2 3\n", "27 1 254:0 / / rw - \n"}) {
    const MountTable table = MountTable::parse(text);
    EXPECT_TRUE(table.mounts().empty()) << text;
    EXPECT_FALSE(table.hasUnenteredIn("/")) << text;
  }
}

TEST(MountTable, CurrentSeesAMountMadeAfterItWasRead) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string point = tmp.folder("mnt");
  const auto run = sorvenix::testing::runInMountNamespace([&](int out) -> std::string {
    const bool before = MountTable::current()->isUnentered(point);
    if (mount("none", point.c_str(), "tmpfs", 0, "size=64k") != 0) {
      sorvenix::testing::skipNamespace(out, "mount tmpfs");
    }
    const bool after = MountTable::current()->isUnentered(point);
    umount(point.c_str());
    const bool gone = MountTable::current()->isUnentered(point);
    return std::string(before ? "1" : "0") + (after ? "1" : "0") + (gone ? "1" : "0");
  });
  if (!run.ran) GTEST_SKIP() << "no mount namespace: " << run.output;
  EXPECT_EQ(run.output, "010");
}

}  // namespace
}  // namespace sorvenix::platform::dirlisting
