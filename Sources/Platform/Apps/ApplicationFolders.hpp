// Where installed applications live on this system: the XDG application
// folders, whose desktop entries ("*.desktop") stand for applications.
//
// Pure functions of the environment; thread-safe as long as nobody changes
// the environment meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::apps {

// The name suffix of an application entry.
inline constexpr std::string_view applicationSuffix = ".desktop";

// The application folders in order of precedence: $XDG_DATA_HOME/applications
// (default ~/.local/share/applications), then each absolute entry of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) followed by
// "/applications". No trailing "/", no duplicates.
std::vector<std::string> applicationFolders();

}  // namespace sorvenix::platform::apps
