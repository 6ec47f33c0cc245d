// DirReader: lists the direct children of one folder into a NameBatch, each
// child with its raw name bytes, whether it is a folder and whether it is a
// mount point that a scan keeps but does not enter.
//
// A listing reads getdents64 records through the reader's 262,144-byte
// buffer (one open, as many reads as the folder needs, one close). Paths
// longer than the kernel takes in one call are opened and examined through
// their ancestors (Platform/DirListing), so a tree of any depth is listed. A symbolic
// link is never a folder, not even when it points at one. When the folder
// cannot be opened for the record listing (EACCES), the plain readdir listing
// is used instead, which reports no mount points and takes an entry of
// unknown type for a non-folder.
//
// Mount points come from the process's mount table (the mount rule in
// Platform/DirListing/MountTable.hpp), taken when the reader is made; a
// reader sees mounts made before it, so make one per scan or batch of work.
// Mount points are matched by path bytes, so paths are best canonical (no
// symbolic links on the way).
//
// Ownership and threads: a reader owns its buffer and lists one folder at a
// time; each scanning thread makes its own. probe and isMountPoint are static
// and may run on any thread. Nothing here touches an index. Failures are
// returned as raw errno values, never thrown.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "Platform/DirListing/DirListing.hpp"
#include "Platform/DirListing/MountTable.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

class DirReader {
 public:
  // What one path is.
  struct Probe {
    enum class Kind : std::uint8_t {
      present,  // the path exists
      absent,   // it does not (ENOENT), or a component of it is not a folder (ENOTDIR)
      unknown,  // it cannot be examined, for any other reason
    };
    Kind kind = Kind::unknown;
    std::string name;      // present: the path's last component, raw bytes
    bool isDir = false;    // present: a folder (a symbolic link is not)
    bool isMount = false;  // present: a folder that is a mount point a scan does not enter

    static Probe present(std::string name, bool isDir, bool isMount) {
      return {Kind::present, std::move(name), isDir, isMount};
    }
    static Probe absent() { return {Kind::absent, {}, false, false}; }
    static Probe unknown() { return {Kind::unknown, {}, false, false}; }
    friend bool operator==(const Probe&, const Probe&) = default;
  };

  // The size of the listing buffer.
  static constexpr std::size_t bufferSize = 262144;

  // A reader over the real system calls, with the current mount table.
  DirReader();
  // A reader whose listings go through `calls` (tests make them fail), with
  // the current mount table. `calls` must outlive the reader.
  explicit DirReader(const platform::dirlisting::Calls& calls);
  // A reader with the given mount table (tests).
  DirReader(const platform::dirlisting::Calls& calls, std::shared_ptr<const platform::dirlisting::MountTable> mounts);
  ~DirReader();
  DirReader(DirReader&& other) noexcept;
  DirReader& operator=(DirReader&& other) noexcept;
  DirReader(const DirReader&) = delete;
  DirReader& operator=(const DirReader&) = delete;

  // Releases the buffer before the reader goes away; the reader is not used
  // afterwards. Idempotent.
  void free();

  // Resets batch and lists the folder at path (a symbolic link as the path
  // itself is followed) into it, "." and ".." left out. Returns 0, or the
  // errno of the failure: up to five attempts while a listing fails with
  // EINTR, then the plain listing when the last failed with EACCES. After a
  // failure the batch holds what was listed before it; callers ignore it.
  // Requires: not freed.
  std::int32_t read(const std::string& path, NameBatch& batch);

  // True for the errors of a listing whose folder is gone or is no longer a
  // folder (ENOENT, ENOTDIR): it was moved, renamed or removed after it was
  // found.
  static bool isVanished(std::int32_t error) { return error == ENOENT || error == ENOTDIR; }

  // What the path is, without following a symbolic link at its end.
  static Probe probe(const std::string& path);

  // True when path is a mount point that a scan keeps but does not enter
  // (a symbolic link never is). Reads the current mount table.
  static bool isMountPoint(const std::string& path);

 private:
  std::int32_t readOnce(const std::string& path, NameBatch& batch);
  std::int32_t readNamesOnly(const std::string& path, NameBatch& batch);

  const platform::dirlisting::Calls* calls_;
  std::shared_ptr<const platform::dirlisting::MountTable> mounts_;
  void* buffer_ = nullptr;
  std::string childPath_;  // scratch for mount-point tests
};

}  // namespace sorvenix::core
