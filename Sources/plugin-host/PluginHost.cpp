// The host object itself: making it and wiring its services; every other
// call is forwarded in the header.
#include "plugin-host/PluginHost.hpp"

#include <filesystem>
#include <system_error>

#include "Platform/Paths/Paths.hpp"

namespace sorvenix::host {

// Only the base classes are complete when core_ receives the host; core_ is the first member, so
// the services are built after it.
PluginHost::PluginHost(std::string directory, std::optional<BuiltInFolders> builtIn,
                       std::shared_ptr<PluginFileAccess> files,
                       std::shared_ptr<platform::security::SecretStore> secrets, std::string hostVersion,
                       std::string language, Log log)
    : core_(std::move(directory), std::move(builtIn), std::move(files), std::move(secrets), std::move(hostVersion),
            std::move(language), std::move(log), *this) {}

// Members are destroyed in reverse order, so the services go before the core_ they refer to.
PluginHost::~PluginHost() = default;

std::shared_ptr<PluginHost> PluginHost::create(std::string directory, std::optional<BuiltInFolders> builtIn,
                                               std::shared_ptr<PluginFileAccess> files,
                                               std::shared_ptr<platform::security::SecretStore> secrets,
                                               std::string hostVersion, std::string language, Log log) {
  if (!files) files = std::make_shared<PluginFileAccess>(nullptr, nullptr, nullptr);
  // The constructor is private, which rules out make_shared.
  std::shared_ptr<PluginHost> host(new PluginHost(std::move(directory), std::move(builtIn), std::move(files),
                                                  std::move(secrets), std::move(hostVersion), std::move(language),
                                                  std::move(log)));
  // No shared_ptr to the host exists while its constructor runs, so this link can only be made
  // here, before reload needs the host.
  host->core_.alive = host;
  if (const auto program = platform::paths::runningExecutable()) {
    // A program at /opt/app/bin/host gets /opt/app/bin/sorvenix-sandbox.
    host->sandboxLauncher = std::filesystem::path(*program).parent_path() / "sorvenix-sandbox";
  }
  std::error_code ignored;
  std::filesystem::remove_all(host->core_.directory + "/.incoming", ignored);
  // updates_ is a member of the host, so a raw pointer suffices. onUpdatesChange is looked up at
  // each call because the owner sets it after create returns.
  host->updates_.setOnUpdatesChange([raw = host.get()] {
    if (raw->onUpdatesChange) raw->onUpdatesChange();
  });
  host->registry_.hidePrivateFoldersFromFiles();

  // The paths handed to running actions are readable by their plug-in.
  host->sharedItems.granted = [weak = std::weak_ptr<PluginHost>(host)](const std::string& id) {
    const auto host = weak.lock();
    return host ? host->granted(id) : std::vector<std::string>();
  };

  host->items_.serveSharedItems(host->sharedItems);
  // Runs last, so the pass finds the private-folder rule and the shared items already wired.
  host->registry_.reload();
  return host;
}

}  // namespace sorvenix::host
