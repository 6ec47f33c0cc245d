// `sorvenix-cli plugin install`: into the desktop application's plug-ins
// folder, after showing what the plug-in asks for.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "Platform/Bus/Notifications.hpp"
#include "Platform/Files/WriteErrors.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Security/Secrets/KeychainSecrets.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/support/ReleaseNotes.hpp"
#include "plugin-host/BuiltInLocation.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/PluginHost.hpp"
#include "app/AppHome.hpp"
#include "app/HostVersion.hpp"
#include "sorvenix-cli/InstallInterrupts.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/StandardInput.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

void printLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// `installed`: the version of the plug-in already installed, if any.
void showRequest(const host::InstallCandidate& candidate, const std::optional<std::string>& installed) {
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
  // An update keeps the installed version's settings and secrets, so an
  // older release handed over as one is worth a word before the question.
  if (installed && core::ReleaseNotes::isVersion(manifest.version, *installed)) {
    printLine("  \u26A0\uFE0E " + localized("It replaces a newer version: {0} is installed.",
                                            "plugin install: a downgrade (the installed version)", {*installed}));
  }
}

std::optional<std::string> installedVersion(const host::PluginHost& host, const std::string& id) {
  const std::optional<host::InstalledPlugin> plugin = host.plugin(id);
  if (!plugin || plugin->builtIn) return std::nullopt;
  return plugin->manifest.version;
}

// The system's reason for a file-system failure; a full disk is said as
// such, with the file that found no room.
std::string systemReason(const std::filesystem::filesystem_error& error) {
  if (!platform::files::isFullDisk(error.code())) return error.code().message();
  const std::string reason = platform::files::writeError(error.code().value()).message();
  if (error.path1().empty()) return reason;
  return localized("{0}, writing {1}", "plugin install: a full disk (the reason, then the file it could not write)",
                   {reason, error.path1().string()});
}

// Runs `step`; a file-system failure in it is told in the user's terms, what
// was being done and the system's reason, in place of the library's text
// ("filesystem error: cannot create directories: ... [.../.incoming/<id>]").
template <class Step>
auto inUsersTerms(const std::string& doing, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::filesystem::filesystem_error& error) {
    throw std::runtime_error(doing + ": " + systemReason(error));
  }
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
  // First: before the host starts any thread.
  InstallInterrupts interrupts;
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
  // What the host says as it loads them (a secret the store did not keep, a
  // plug-in it skips) goes to standard error, as sorvenixd's would.
  auto files =
      std::make_shared<host::PluginFileAccess>([] { return std::make_shared<core::FileIndex>("/"); }, nullptr, nullptr);
  const std::shared_ptr<host::PluginHost> host = host::PluginHost::create(
      home.pluginsFolder(), host::builtInFoldersOfThisProgram(), files,
      std::make_shared<platform::security::KeychainSecrets>(home.applicationId()), std::string(app::hostVersion),
      app::hostLanguage(), [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  const std::string source = path.substr(path.rfind('/') + 1);
  const host::InstallCandidate candidate = inUsersTerms(
      host::PluginArchive::isArchive(path)
          ? localized("can't unpack {0} into the plug-ins folder {1}",
                      "plugin install: a file-system failure; the archive's name, the folder (then the reason)",
                      {source, home.pluginsFolder()})
          : localized("can't read {0}", "plugin install: a file-system failure; the bundle (then the reason)", {path}),
      [&] { return host->inspect(path); });
  // An archive's staging folder would otherwise wait for the next host.
  const std::function<void()> decline = [&] {
    host->discard(candidate);
    printLine(localized("Not installed.", "plugin install: the user said no"));
  };
  interrupts.checkpoint(decline);
  showRequest(candidate, installedVersion(*host, candidate.manifest.id));
  if (!yes && !interrupts.ask(decline, [&] { return accepted(appName); })) {
    decline();
    return;
  }
  const host::InstalledPlugin installed =
      inUsersTerms(localized("can't copy {0} into the plug-ins folder {1}",
                             "plugin install: a file-system failure; the plugin's name, the folder (then the reason)",
                             {candidate.manifest.name, home.pluginsFolder()}),
                   [&] { return host->install(candidate); });
  const bool told = platform::postNotification(home.pluginsChangedNotification(), nullptr);
  printLine(localized("Installed {0} in {1}.", "plugin install: done (plugin name, application name)",
                      {installed.manifest.name, appName}));
  // Without a session bus a running daemon never hears of the plug-in: its
  // agents would get no answer for the keyword until it starts again.
  if (!told) {
    printLine(localized("{0} couldn't be told over the session bus: if it is running, restart it to load {1}.",
                        "plugin install: no session bus; the daemon's command (sorvenixd), the plugin's name",
                        {home.daemonCommand(), installed.manifest.name}));
  }
}

}  // namespace sorvenix::cli
