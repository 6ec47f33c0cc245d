// The mount points a scan keeps as entries but does not enter, read from
// /proc/self/mountinfo.
//
// The mount rule: a mount point is not entered when its file system is
// virtual, temporary or remote (proc, sysfs, tmpfs, cgroup, nfs, cifs, FUSE
// file systems, overlay and the like) or when it is a bind mount, a second
// view of a file system that is mounted elsewhere. Local disk file systems
// (ext4, xfs, btrfs, vfat, ...) are entered, so that /home on its own disk is
// indexed with the rest of a scan of "/".
//
// A bind mount is recognised by the part of its file system it shows (the
// mountinfo "root" field): a mount that shows a folder inside its file system
// rather than the file system's root, or that shows part of what another
// visible mount of the same device already shows (of two that show the same,
// the one nearer the top of the mount tree, then the older, is the original).
// A btrfs subvolume mounted by its subvol= option is a mount of that
// subvolume, not a bind mount.
//
// Which mounts are visible is decided from the mount tree (mount id and
// parent id), never from the order of the lines, which need not follow the
// order in which mounts were made: a mount is hidden when another mount is
// stacked on it (a child on the same point), when a sibling is mounted on a
// folder enclosing its point (the folder it sits in is covered), or when its
// parent is hidden.
//
// Mount points are compared as path bytes, exactly as mountinfo spells them
// (its octal escapes decoded): absolute, without a trailing "/". A table is
// immutable once built and may be read by any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvenix::platform::dirlisting {

class MountTable {
 public:
  // One line of mountinfo.
  struct Mount {
    long id = 0;             // mount id
    long parentId = 0;       // the id of the mount it sits on
    std::string device;      // "major:minor"
    std::string root;        // the folder of its file system that the mount shows
    std::string mountPoint;  // where it is mounted
    std::string type;        // file system type, e.g. "ext4", "fuse.sshfs"
    std::string superOptions;
  };

  // An empty table: every folder is entered.
  MountTable() = default;

  // The table for the text of a mountinfo file, in any line order. Lines
  // that do not parse are skipped. Hidden mounts are left out.
  static MountTable parse(std::string_view mountinfo);

  // This process's table, read again when the mounts of its mount namespace
  // changed since the last call (or the process moved to another namespace).
  // Returns an empty table when mountinfo cannot be read.
  // Threads: safe from any thread; each call costs two system calls when
  // nothing changed.
  static std::shared_ptr<const MountTable> current();

  // True when a scan enters a file system of this type (see the mount rule).
  static bool entersType(std::string_view type);

  // True when path is a mount point that a scan keeps but does not enter.
  bool isUnentered(std::string_view path) const;

  // True when some mount point that a scan does not enter lies directly in
  // folder; only then do its children need isUnentered.
  bool hasUnenteredIn(std::string_view folder) const;

  // The visible mounts, in mountinfo order.
  const std::vector<Mount>& mounts() const { return mounts_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using PathSet = std::unordered_set<std::string, Hash, std::equal_to<>>;

  std::vector<Mount> mounts_;
  PathSet unentered_;  // mount points not entered
  PathSet folders_;    // the folders holding them
};

}  // namespace sorvenix::platform::dirlisting
