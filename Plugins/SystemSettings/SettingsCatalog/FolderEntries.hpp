// Listing the files of one kind directly inside a bundle folder. Pure
// functions over the file system, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

// The text after the last "." of the last path component; "" when there is
// none or the dot begins the name (".appex" is a hidden name, not an
// extension). The comparison callers make with it is exact: "APPEX" is not
// "appex".
std::string_view pathExtension(std::string_view path);

// The last path component of `path`.
std::string_view lastPathComponent(std::string_view path);

// The paths (folder + "/" + name) of the entries directly in `folder`,
// hidden ones included, whose path extension is exactly `extension`, sorted
// by path in text order. Empty when the folder cannot be listed.
std::vector<std::string> entriesWithExtension(const std::string& folder, std::string_view extension);

}  // namespace sorvenix::settings
