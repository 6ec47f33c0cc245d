// The version of Sorvenix that plug-ins are judged and hosted with. One rule
// for the three places that compare it with a plug-in's minimumHost and
// maximumHost: sorvenixd hosts plug-ins as the project's version (what
// "initialize" tells them, and what its reload switches plug-ins off by),
// and `plugin check` and `plugin install` judge as that host will, so that
// what they pass is what runs, and what they refuse would be switched off.
// A plug-in needing a newer or older host is refused by all three alike.
#pragma once

#include <string_view>

#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::app {

inline constexpr std::string_view hostVersion = host::PluginManifest::currentHost;

}  // namespace sorvenix::app
