// The desktop's record of recently used files: recently-used.xbel, as
// written by GLib's bookmark file and read by every file chooser.
//
// Each <bookmark> names a URI with the dates it was added, modified and
// visited, and under <info><metadata> the applications that opened it, each
// with its own last-use date ("modified", or the older "timestamp" in
// seconds) and a use count. Only local files (file: URIs without a host or
// with "localhost") are reported, their paths percent-decoded to the raw
// bytes of the name, which need not be UTF-8.
//
// The file is outside input: it is read up to 64 MiB and parsed by pugixml,
// which expands no external entities; a file that is missing, too large or
// malformed yields no entries, a malformed entry is skipped. Pure functions
// apart from the file read; thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::recent {

using Date = std::chrono::system_clock::time_point;

struct RecentFile {
  std::string path;                  // absolute, no trailing '/' (except "/" itself)
  Date lastUsed;                     // the latest of visited, modified and the applications' dates
  std::optional<std::int64_t> uses;  // sum of the applications' counts; none when no count is given
};

// $XDG_DATA_HOME/recently-used.xbel.
std::string recentlyUsedFile();

// The local files of the bookmark file at `path`, in file order (a path that
// occurs twice is listed twice). Entries without a readable date are left out.
std::vector<RecentFile> readRecentFiles(const std::string& path);

// `readRecentFiles` of the file's text.
std::vector<RecentFile> parseRecentFiles(std::string_view xml);

// The raw path of a file: URI: "file:///a%20b" → "/a b". nullopt for other
// schemes, a host other than "localhost", a malformed or NUL or '/' escape
// (as GLib refuses them), a '#', or a path that is not absolute.
std::optional<std::string> pathFromFileURI(std::string_view uri);

// An ISO 8601 date and time as GLib writes them: "2024-05-03T08:30:00Z",
// with optional fractional seconds and a zone of "Z", "+HH", "+HHMM" or
// "+HH:MM" (no zone: UTC). nullopt when malformed or out of range.
std::optional<Date> parseDate(std::string_view text);

}  // namespace sorvenix::platform::recent
