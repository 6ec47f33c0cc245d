// Moving a file the system cannot read out of the way, beside itself, so that
// what is written in its place next destroys nothing the user had: an earlier
// file set aside is never replaced either.
//
// Thread-safe: the rename itself decides between two callers.
#pragma once

#include <optional>
#include <string>

namespace sorvenix::platform::files {

// How many names setAside tries: `aside`, then aside + "-2" up to this.
inline constexpr int maxSetAsideNames = 100;

// Renames the file at `path` to `aside`, or, when that name is taken, to the
// first free one of aside + "-2", aside + "-3" ..., never over an existing
// file. Returns the name given, spelled as `aside` is; nullopt (errno set;
// EEXIST when every name is taken) when the file stays where it is.
std::optional<std::string> setAside(const std::string& path, const std::string& aside);

}  // namespace sorvenix::platform::files
