#include "Platform/DirListing/MountTable.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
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
  struct Row {
    const char* path;
    bool unentered;
  };
  const Row rows[] = {
      {"/", false},
      {"/proc", true},            // virtual
      {"/home", false},           // local disk
      {"/tmp", true},             // temporary
      {"/tmp/", false},           // paths are compared exactly
      {"/data", true},            // bind mount of a folder of /
      {"/mnt/home2", true},       // second mount of /home's device
      {"/home3", false},          // btrfs subvolume
      {"/mnt/ann", true},         // a folder inside that subvolume
      {"/mnt/with space", true},  // remote, escaped path
      {"/mnt/with\\040space", false},
      {"/media/gdrive", true},  // FUSE
      {"/media/usb", false},    // local disk through FUSE
      {"/media/stick", false},
      {"/a/b", false},  // covered by the later mount on /a
      {"/a", false},
      {"/c", false},                // tmpfs covered by xfs on the same path
      {"/var/lib/docker/x", true},  // overlay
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

// Visibility comes from the mount tree, whatever the order of the lines:
// here virtual file systems are listed before the root they sit on, and some
// mounts before the ones they are stacked on or covered by.
constexpr const char* kOutOfOrder =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
    "23 27 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw\n"
    "25 23 0:23 / /dev/shm rw,relatime - tmpfs tmpfs rw\n"
    "26 23 0:24 / /dev/pts rw,relatime - devpts devpts rw\n"
    "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
    "29 26 0:26 / /dev/pts rw,relatime - devpts devpts rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw\n"
    "40 41 0:40 / /e rw - tmpfs tmpfs rw\n"  // stacked on 41, listed first
    "41 27 8:4 / /e rw - xfs /dev/sdg rw\n"
    "42 27 8:5 / /f rw - ext4 /dev/sdh rw\n"
    "43 27 0:43 / /f/g rw - tmpfs tmpfs rw\n"          // on the root's /f/g, which /f covers
    "44 42 0:44 / /f/h rw - tmpfs tmpfs rw\n"          // on /f's own h
    "45 27 254:0 / /mnt/root rw - ext4 /dev/vda rw\n"  // the root's device again, made later
    "46 27 0:46 / / rw - tmpfs tmpfs rw\n";            // on "/" itself: hides nothing

TEST(MountTable, VisibilityFollowsTheTreeNotTheLineOrder) {
  const MountTable table = MountTable::parse(kOutOfOrder);
  struct Row {
    const char* path;
    bool unentered;
  };
  const Row rows[] = {
      {"/proc", true},    {"/sys", true},           {"/dev", true},      {"/dev/shm", true},
      {"/dev/pts", true}, {"/sys/fs/cgroup", true}, {"/e", true},        {"/f", false},
      {"/f/g", false},    {"/f/h", true},           {"/mnt/root", true}, {"/", false},
  };
  for (const Row& r : rows) EXPECT_EQ(table.isUnentered(r.path), r.unentered) << r.path;
  std::vector<long> visible;
  for (const MountTable::Mount& m : table.mounts()) visible.push_back(m.id);
  EXPECT_EQ(visible, (std::vector<long>{21, 22, 23, 25, 27, 29, 31, 40, 42, 44, 45, 46}));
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

// Mounts stacked on one point in an order other than the order of their
// lines: a tmpfs on the point, a second one on top of it, and a third one
// slid in beneath the second (listed last, but under the top one).
TEST(MountTable, StackedMountsInANamespace) {
  sorvenix::testing::TemporaryFolder tmp;
  const std::string point = tmp.folder("stack");
  const auto run = sorvenix::testing::runInMountNamespace([&](int out) -> std::string {
    for (const char* size : {"size=64k", "size=128k"}) {
      if (mount("none", point.c_str(), "tmpfs", 0, size) != 0) sorvenix::testing::skipNamespace(out, "mount tmpfs");
    }
    const int context = fsopen("tmpfs", FSOPEN_CLOEXEC);
    if (context < 0 || fsconfig(context, FSCONFIG_SET_STRING, "size", "256k", 0) != 0 ||
        fsconfig(context, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) != 0) {
      sorvenix::testing::skipNamespace(out, "fsopen tmpfs");
    }
    const int made = fsmount(context, FSMOUNT_CLOEXEC, 0);
    constexpr unsigned beneath = 0x200;  // MOVE_MOUNT_BENEATH, Linux 6.5
    if (made < 0 || move_mount(made, "", AT_FDCWD, point.c_str(), MOVE_MOUNT_F_EMPTY_PATH | beneath) != 0) {
      sorvenix::testing::skipNamespace(out, "mount beneath");
    }
    std::string seen;
    for (const MountTable::Mount& m : MountTable::current()->mounts()) {
      if (m.mountPoint == point) seen += m.superOptions + ";";
    }
    return seen;
  });
  if (!run.ran) GTEST_SKIP() << "cannot stack mounts here: " << run.output;
  EXPECT_NE(run.output.find("size=128k"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("size=64k"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("size=256k"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace sorvenix::platform::dirlisting
