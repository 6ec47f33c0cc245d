// Path names taken apart as text, the way file URLs do: raw bytes, nothing
// resolved, no access to the file system. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::platform::paths {

// The last component of `path`, trailing slashes ignored: "b" for "/a/b/",
// "/" for "/", the whole path when it holds no slash.
std::string lastPathComponent(std::string_view path);

// The extension of the last component: the text after its last ".", empty
// when it has none or the only "." starts the name ("tar.gz" -> "gz",
// ".profile" -> "", "a." -> "").
std::string pathExtension(std::string_view path);

}  // namespace sorvenix::platform::paths
