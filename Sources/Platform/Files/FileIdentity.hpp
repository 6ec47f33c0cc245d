// Telling whether a path still names the file it named before: the same
// inode, unchanged since (size and modification time). A file replaced by a
// rename, rewritten or removed no longer matches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sorvenix::platform::files {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;

  // The identity of what `path` names now (symbolic links followed), or
  // nullopt when it cannot be examined.
  static std::optional<FileIdentity> of(const std::string& path);

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace sorvenix::platform::files
