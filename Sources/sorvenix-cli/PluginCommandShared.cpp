// What sorvenixd shares with the plug-in commands, apart from them: a program
// that calls these links none of the commands (and none of the libraries
// only they need, such as libarchive for packing).
#include "sorvenix-cli/PluginCommand.hpp"

#include "Platform/Localization/Localized.hpp"

namespace sorvenix::cli {

std::string PluginCommand::pluginsChangedNotification(const std::string& appName) {
  return "com.dravimo.sorvenix.plugins-changed." + appName;
}

std::string PluginCommand::hostLanguage() {
  const std::string& language = platform::localization::Localizer::current().language();
  return language.empty() ? "en" : language;
}

}  // namespace sorvenix::cli
