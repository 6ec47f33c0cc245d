// Finding an installed application by its identifier (a bundle identifier
// such as "org.gnome.Nautilus", which is also its desktop file id without
// ".desktop") and the name it is shown by.
//
// Reads the XDG application folders (ApplicationFolders.hpp) on each call;
// thread-safe as long as nobody changes the environment meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::apps {

// The display name of the application `id`: its Name for the first of
// `languages` (POSIX locale names, best first) that has one, else its Name,
// else the id. The application is the desktop file "<id>.desktop" at the
// top of the first application folder that has one, when it is an
// application that is not Hidden (NoDisplay ones count: they are installed,
// only kept out of menus). nullopt when there is none, and for an id that
// cannot name a desktop file (empty, holding "/", or starting with ".").
std::optional<std::string> applicationDisplayName(std::string_view id, const std::vector<std::string>& languages);

// The same for the user's languages (Languages.hpp).
std::optional<std::string> applicationDisplayName(std::string_view id);

}  // namespace sorvenix::platform::apps
