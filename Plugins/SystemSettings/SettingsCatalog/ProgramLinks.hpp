// The deep links into System Settings that a program file holds: runs of
// bytes that begin with "x-apple.systempreferences:" and go on over
// printable ASCII other than the quotation marks (bytes 33 to 126 except 34
// and 39). Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings::SettingsCatalog {

// Program files are mapped, not copied; bytes beyond this bound are not
// scanned, so a huge or endless file costs bounded time and address space.
inline constexpr std::size_t maxScannedProgramBytes = 256u << 20;

// The distinct links in `bytes`, in order of first occurrence. The scan is
// one forward pass: each search continues where the last link ended.
std::vector<std::string> linksIn(std::string_view bytes);

// The links of the program file at `program`, mapped read-only; its first
// maxScannedProgramBytes bytes are scanned. Empty when it cannot be read.
std::vector<std::string> links(const std::string& program);

}  // namespace sorvenix::settings::SettingsCatalog
