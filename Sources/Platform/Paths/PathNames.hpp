// Paths as people and manifests write them: a leading "~" for the home
// folder, redundant segments, links. Pure string functions, except realPath
// and resolved, which ask the file system. All are thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::paths {

// `path` with a leading "~" (alone, or followed by "/") replaced by `home`;
// every other path, "~user/..." included, unchanged.
std::string expandingTilde(std::string_view path, std::string_view home);

// The same with this user's home folder (Paths.hpp).
std::string expandingTilde(std::string_view path);

// The lexical standard form: runs of "/" become one, "." segments go, a
// trailing "/" goes (not from "/" itself); in an absolute path ".." removes
// the segment before it ("/.." is "/"), in a relative one it stays. No file is
// looked at, so a ".." after a link is taken literally.
std::string standardized(std::string_view path);

// realpath(3) of `path`: absolute, links, "." and ".." resolved; nullopt
// when it fails (for example when the path does not exist).
std::optional<std::string> realPath(const std::string& path);

// realPath, else the standardized path.
std::string resolved(const std::string& path);

// The last component of `path`, trailing slashes ignored: "/bin/bash" and
// "/x/Weather.sorvenixplugin/" give "bash" and "Weather.sorvenixplugin", a
// bare name itself, "/" gives "/".
std::string lastPathComponent(std::string_view path);

// `path` for display: "~" when it is `home`, "~/rest" when it lies below
// `home`, else unchanged. Only a whole leading home counts, so /home/u2 is
// not below /home/u. Trailing slashes of `home` are ignored; a home of "/"
// or "" abbreviates nothing.
std::string abbreviatingWithTilde(std::string_view path, std::string_view home);

}  // namespace sorvenix::platform::paths
