// The host object itself: creation, the installed list, the two static
// helpers and the private-folder rule.
#include "plugin-host/PluginHost.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Platform/Paths/Paths.hpp"


namespace sorvenix::host {

PluginHost::PluginHost(std::string directory, std::optional<BuiltInFolders> builtIn,
                       std::shared_ptr<PluginFileAccess> files,
                       std::shared_ptr<platform::security::SecretStore> secrets, std::string hostVersion,
                       std::string language, Log log)
    : core_(std::move(directory), std::move(builtIn), std::move(files), std::move(secrets), std::move(hostVersion),
            std::move(language), std::move(log), *this),
      privateFolders_(std::make_shared<PrivateFolders>()),
      registry_(ItemRegistry::create(core_.directory + "/Items", core_.log)) {}

PluginHost::~PluginHost() = default;

std::shared_ptr<PluginHost> PluginHost::create(std::string directory, std::optional<BuiltInFolders> builtIn,
                                               std::shared_ptr<PluginFileAccess> files,
                                               std::shared_ptr<platform::security::SecretStore> secrets,
                                               std::string hostVersion, std::string language, Log log) {
  if (!files) files = std::make_shared<PluginFileAccess>(nullptr, nullptr, nullptr);
  std::shared_ptr<PluginHost> host(new PluginHost(std::move(directory), std::move(builtIn), std::move(files),
                                                  std::move(secrets), std::move(hostVersion),
                                                  std::move(language), std::move(log)));
  host->core_.alive = host;
  if (const auto program = platform::paths::runningExecutable()) {
    host->sandboxLauncher = std::filesystem::path(*program).parent_path() / "sorvenix-sandbox";
  }
  std::error_code ignored;
  std::filesystem::remove_all(host->core_.directory + "/.incoming", ignored);
  host->updates_.setOnUpdatesChange([raw = host.get()] {
    if (raw->onUpdatesChange) raw->onUpdatesChange();
  });

  // The wrapper holds the folder list, not the host: the file access may
  // outlive it.
  PluginFileAccess::Exclusion previous = host->core_.files->exclusion();
  host->core_.files->setExclusion([previous, folders = host->privateFolders_](const std::string& path) {
    return previous(path) || isPrivate(folders->snapshot(), path);
  });

  // The paths handed to running actions are readable by their plug-in.
  host->sharedItems.granted = [weak = std::weak_ptr<PluginHost>(host)](const std::string& id) {
    const auto host = weak.lock();
    return host ? host->granted(id) : std::vector<std::string>();
  };

  host->serveSharedItems();
  host->reloadAndStop();
  return host;
}

PluginHost::PluginList PluginHost::plugins() const { return core_.plugins(); }

std::optional<InstalledPlugin> PluginHost::plugin(const std::string& id) const { return core_.plugin(id); }

PluginHost::State PluginHost::state() const {
  return core_.queue.sync([&] { return core_.state; });
}

std::vector<std::string> PluginHost::bundles(const std::string& folder) {
  std::vector<std::string> result;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return result;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "sorvenixplugin") continue;
    result.push_back(prefix + std::string(name));
  }
  closedir(listing);
  std::stable_sort(result.begin(), result.end());
  return result;
}

std::string PluginHost::identity(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "missing";
  return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

bool PluginHost::isPrivate(const std::vector<std::string>& folders, const std::string& path) {
  for (const std::string& folder : folders) {
    if (folder == "/" || path == folder) return true;
    const bool below = folder.ends_with('/') ? path.starts_with(folder)
                                             : path.size() > folder.size() && path.starts_with(folder) &&
                                                   path[folder.size()] == '/';
    if (below) return true;
  }
  return false;
}

}  // namespace sorvenix::host
