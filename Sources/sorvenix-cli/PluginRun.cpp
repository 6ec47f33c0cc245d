// `sorvenix-cli plugin run`: the scratch host around the command loop:
// packing, the index, installing, the message trace, start and shutdown.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/support/AppData.hpp"
#include "app/AppHome.hpp"
#include "plugin-host/BuiltInLocation.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/PluginOrigins.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/TerminalText.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

constexpr std::size_t traceWidth = 400;  // characters of a traced line shown
// How long the end of a run waits for plug-ins to exit: they get "shutdown"
// and are killed 2 s after it ends, so this is only reached by a host that
// cannot reap them.
constexpr double exitWait = 5;

void writeAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    at += static_cast<std::size_t>(written);
  }
}

bool isProject(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path + "/CMakeLists.txt", error);
}

// The plug-in to inspect: a bundle as it is, a project once packed, else
// the path (an archive, or a bundle by another name).
std::string sourceOf(const std::string& path) {
  if (std::filesystem::path(path).extension() == "." + std::string(host::PluginInstaller::bundleExtension)) return path;
  if (!isProject(path)) return path;
  // The build runs the project's CMake code with the user's rights, before
  // any sandbox: said first, while it can still be stopped.
  std::printf("%s\n", localized("note: building a project runs its author's code unconfined, as you: run plugins "
                                 "you downloaded as signed bundles (plugin install)",
                                 "plugin run: the first line for a project")
                           .c_str());
  std::fflush(stdout);
  return host::PluginPackager::pack(path, std::nullopt, std::nullopt, "-",
                                    [](const std::string& line) { std::printf("%s\n", line.c_str()); });
}

// The built-in folders when `source` is one of the bundles shipped beside
// this program: such a plug-in runs from there, as the application runs it,
// since its bundle holds no executable to install.
std::optional<host::PluginHost::BuiltInFolders> builtInFoldersOf(const std::string& source) {
  std::optional<host::PluginHost::BuiltInFolders> folders = host::builtInFoldersOfThisProgram();
  if (folders && host::isBuiltInBundle(source, *folders)) return folders;
  return std::nullopt;
}

// The built-in plug-in of `bundle` in the host, switched on. Throws
// PluginError when the host left it out (the reason is in its log).
host::InstalledPlugin builtInPlugin(host::PluginHost& host, const std::string& bundle) {
  const std::string id = host::PluginManifest::load(bundle).id;
  const std::optional<host::InstalledPlugin> entry = host.plugin(id);
  if (!entry || !entry->builtIn) {
    throw host::PluginError::invalid(
        localized("{0} isn't among the built-in plugins", "plugin run: a plugin id", {id}));
  }
  if (!entry->enabled) host.setEnabled(id, true);
  return host.plugin(id).value_or(*entry);
}

// The plug-in of `source` installed in the scratch host, as having come in
// the folder that holds `path` (the project, bundle or archive named), not
// the one a project was packed into.
host::InstalledPlugin installedFrom(host::PluginHost& host, const std::string& source, const std::string& path) {
  host::InstallCandidate candidate = host.inspect(source);
  candidate.origin = host::PluginOrigins::of(path);
  return host.install(candidate);
}

}  // namespace

std::string PluginCommand::traceLine(const std::string& line) {
  const std::string text = terminalText(line);
  const std::size_t kept = platform::text::graphemePrefixLength(text, traceWidth);
  if (kept == text.size()) return text;
  return text.substr(0, kept) + "\u2026";
}

std::shared_ptr<core::FileIndex> PluginCommand::loadIndex(const std::optional<std::string>& path) {
  const std::string file = path ? *path : core::AppData::indexURL(core::AppData::defaultAppName);
  if (std::shared_ptr<core::FileIndex> index = core::FileIndex::load(file)) {
    std::printf("· %s\n", localized("index: {0} ({1} entries)", "plugin run: the index it lists files from",
                                    {file, std::to_string(index->liveCount())})
                              .c_str());
    return index;
  }
  std::printf("· %s\n", localized("no index found (start sorvenixd once, or pass --index): host.files lists nothing",
                                  "plugin run: there is no index to list files from")
                            .c_str());
  return std::make_shared<core::FileIndex>("/");
}

void PluginCommand::run(const std::string& path, const Options& options, bool quiet) {
  const std::string source = sourceOf(path);
  const auto indexOption = options.find("--index");
  const std::shared_ptr<core::FileIndex> index =
      loadIndex(indexOption == options.end() ? std::nullopt : std::optional(indexOption->second));
  auto files = std::make_shared<host::PluginFileAccess>([index] { return index; }, nullptr, nullptr);
  const std::optional<host::PluginHost::BuiltInFolders> builtIn = builtInFoldersOf(source);
  const std::shared_ptr<host::PluginHost> host =
      host::PluginHost::create(platform::paths::cacheHome() + "/sorvenix/plugin-run", builtIn, files,
                               std::make_shared<platform::security::MemorySecrets>(), "cli", app::hostLanguage(),
                               [](const std::string& line) { std::printf("· %s\n", terminalText(line).c_str()); });

  host->sorvenixMCP = mcpServer();
  auto tracing = std::make_shared<std::atomic<bool>>(!quiet);
  host->trace = [tracing](const std::string&, const std::string& line) {
    if (!tracing->load()) return;
    // One write per line: lines of several threads never mix.
    writeAll(STDERR_FILENO, "\x1b[2m" + traceLine(line) + "\x1b[0m\n");
  };

  const host::InstalledPlugin installed = builtIn ? builtInPlugin(*host, source) : installedFrom(*host, source, path);
  std::printf("%s\n", localized("{0}: type a query, or :help", "plugin run: ready (the plugin's name)",
                                {terminalText(installed.manifest.name)})
                          .c_str());
  std::fflush(stdout);
  if (installed.manifest.indexer) host->startIndexers(platform::paths::home(), std::nullopt, std::nullopt);

  const bool quit = commandLoop(Session{host, installed, tracing});
  host->stopWatching();
  host->stopAll(exitWait);
  if (quit) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::fflush(stdout);
}

}  // namespace sorvenix::cli
