// `sorvenix-cli plugin install`: into the desktop application's plug-ins
// folder, after showing what the plug-in asks for.
#include <cstdio>
#include <memory>
#include <string>

#include "Platform/Bus/Notifications.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Security/Secrets/KeychainSecrets.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "plugin-host/BuiltInLocation.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/PluginHost.hpp"
#include "app/AppHome.hpp"
#include "app/HostVersion.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/StandardInput.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

void printLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

void showRequest(const host::InstallCandidate& candidate) {
  const host::PluginManifest& manifest = candidate.manifest;
  printLine(localized("{0} {1} ({2}) wants to:", "plugin install: before what the plugin asks for",
                      {manifest.name, manifest.version, manifest.id}));
  for (const std::string& line : manifest.permissions(true)) printLine("  \u2022 " + line);
  for (const std::string& line : manifest.launchWarnings()) printLine("  \u26A0\uFE0E " + line);
  printLine("  " +
            (candidate.signature.adhoc
                 ? localized("Signed ad hoc (no developer identity), sandboxed.", "plugin install: the signature")
                 : localized("Signed by team {0}, sandboxed.", "plugin install: the signature (its team)",
                             {candidate.signature.teamId.value_or("?")})));
}

bool accepted(const std::string& appName) {
  std::printf("%s",
              localized("Install into {0}? [y/N] ", "plugin install: the question (the application's name)", {appName})
                  .c_str());
  std::fflush(stdout);
  const std::optional<std::string> answer = readInputLine();
  return answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
}

}  // namespace

void PluginCommand::install(const std::string& path, const Options& options, bool yes) {
  const auto named = options.find("--app");
  const app::AppHome home(named != options.end() ? app::AppIdentity::named(named->second) : app::AppIdentity::current());
  const std::string& appName = home.app().name;
  // The host only installs: its file access serves no plug-in here. It has
  // the application's host version and built-in plug-ins, so that a plug-in
  // the application would keep switched off for needing another version, or
  // skip for a keyword a built-in plug-in holds, is refused here, with the
  // reason, instead of installed. Its secret store is the application's:
  // loading the plug-ins moves a secret found in state.json there, as
  // sorvenixd does, and a store that ended with this command would lose it.
  auto files =
      std::make_shared<host::PluginFileAccess>([] { return std::make_shared<core::FileIndex>("/"); }, nullptr, nullptr);
  const std::shared_ptr<host::PluginHost> host =
      host::PluginHost::create(home.pluginsFolder(), host::builtInFoldersOfThisProgram(), files,
                               std::make_shared<platform::security::KeychainSecrets>(home.applicationId()),
                               std::string(app::hostVersion), app::hostLanguage(), nullptr);
  const host::InstallCandidate candidate = host->inspect(path);
  showRequest(candidate);
  if (!yes && !accepted(appName)) {
    // An archive's staging folder would otherwise wait for the next host.
    host->discard(candidate);
    printLine(localized("Not installed.", "plugin install: the user said no"));
    return;
  }
  const host::InstalledPlugin installed = host->install(candidate);
  platform::postNotification(home.pluginsChangedNotification(), [](const std::string&) {});
  printLine(localized("Installed {0} in {1}.", "plugin install: done (plugin name, application name)",
                      {installed.manifest.name, appName}));
}

}  // namespace sorvenix::cli
