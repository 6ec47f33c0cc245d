// Queries and actions in the command loop of `sorvenix-cli plugin run`.
#include <cstdio>
#include <string>

#include "Platform/Localization/Localized.hpp"
#include "sorvenix-cli/PluginCommand.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

}  // namespace

void PluginCommand::query(const Session& session, const std::string&) {
  if (!session.plugin.manifest.query) {
    std::printf("%s\n", localized("this plugin answers no queries", "plugin run: a query to a plugin without a modifier").c_str());
    return;
  }
  std::printf("%s\n", localized("failed after 0 ms: this host routes no queries yet", "plugin run: no query routing").c_str());
}

bool PluginCommand::runModifierAction(const Session&, const std::string&) { return false; }

void PluginCommand::runNamedAction(const Session& session, const std::string& line) {
  const std::vector<std::string> parts = words(line);
  std::string ids;
  for (const auto& action : session.plugin.manifest.actions.value_or(std::vector<host::PluginManifest::Action>{})) {
    ids += (ids.empty() ? "" : ", ") + action.id;
  }
  std::printf("%s\n", localized("its actions: {0}", "plugin run: the plugin's action ids", {ids}).c_str());
}

}  // namespace sorvenix::cli
