// The keywords a plug-in may not take, as the application's host counts
// them when it loads its plug-ins: `check` judges a plug-in by them, so that
// it does not pass a plug-in that the host would skip, and `new` and `pack`
// say when the plug-in they make takes one.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/support/AppData.hpp"
#include "app/AppIdentity.hpp"
#include "plugin-host/BuiltInLocation.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

namespace sorvenix::cli {

std::set<std::string> PluginCommand::keywordsInUse(const std::string& appName, const std::string& id) {
  std::set<std::string> taken = core::Query::reservedModifiers();
  const std::string directory = core::AppData::pluginsDirectory(appName);
  const host::SavedHostState saved = host::readHostState(directory);
  const std::map<std::string, std::string> chosen =
      saved.kind == host::SavedHostState::Kind::read ? saved.state.keywords.value_or(host::HostState::Values{})
                                                     : host::HostState::Values{};
  // In the host's order: built-in plug-ins first, then the installed ones.
  std::vector<std::string> bundles;
  if (const auto builtIn = host::builtInFoldersOfThisProgram()) {
    bundles = host::PluginRegistry::bundles(builtIn->bundles);
  }
  for (std::string& bundle : host::PluginRegistry::bundles(directory)) bundles.push_back(std::move(bundle));

  for (const std::string& bundle : bundles) {
    try {
      host::PluginManifest manifest = host::PluginManifest::load(bundle);
      // The plug-in's own installed version gives way to it.
      if (manifest.id == id) continue;
      if (const auto word = chosen.find(manifest.id);
          manifest.query && word != chosen.end() && !taken.contains(word->second)) {
        manifest.query->modifier = word->second;
      }
      for (const std::string& modifier : manifest.modifiers()) taken.insert(modifier);
    } catch (const host::PluginError&) {
      // A bundle the host cannot read holds no keyword there either.
    }
  }
  return taken;
}

std::optional<std::string> PluginCommand::keywordTakenNote(const host::PluginManifest& manifest) {
  const std::string appName = app::AppIdentity::current().name;
  const std::set<std::string> taken = keywordsInUse(appName, manifest.id);
  for (const std::string& modifier : manifest.modifiers()) {
    if (!taken.contains(modifier)) continue;
    return platform::localization::localized(
        "note: \"{0}:\" is already in use in {1}, so check and install refuse this plugin there: choose another "
        "keyword in plugin.json",
        "plugin new, plugin pack: the plugin's keyword, the application's name", {modifier, appName});
  }
  return std::nullopt;
}

}  // namespace sorvenix::cli
