// What installing, uninstalling and updating need of the plug-in host, as
// a narrow interface: the host object implements it (its state queue,
// process table, item registry and secret store stay its own), and tests
// give a small fake.
//
// Threads: the packaging code calls these from the caller's thread, never
// from the host's state queue; an implementation reaches its state by
// synchronous calls onto that queue.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin-host/InstalledPlugin.hpp"

namespace sorvenix::host {

class InstallHost {
 public:
  virtual ~InstallHost() = default;

  // The plug-ins directory (installed bundles, ".incoming").
  virtual std::string directory() const = 0;
  // The version plug-ins must fit ("cli" fits every plug-in) and the
  // language of translated texts.
  virtual std::string hostVersion() const = 0;
  virtual std::string language() const = 0;
  virtual void log(const std::string& line) = 0;

  // The installed plug-ins, built-in and switched-off ones included, in the
  // host's order, each with the keyword a user chose (PluginHost::plugins).
  virtual std::vector<InstalledPlugin> installed() = 0;

  // Asks the plug-in to shut down and ends its process after a grace
  // period, without waiting; nothing when it does not run.
  virtual void stop(const std::string& id) = 0;
  // Reads the state and the bundles again; stops running plug-ins whose
  // program changed on disk.
  virtual void reload() = 0;
  // Drops the plug-in's offered update (and tells onUpdatesChange).
  virtual void updateInstalled(const std::string& id) = 0;

  // Uninstall's steps after the bundle folder is gone, in this order:
  // tell reading plug-ins that the plug-in's items are gone (only for a
  // plug-in that provides items); forget it in the state (disabled,
  // settings, addedFolders, keywords, shared as provider and as consumer,
  // decided entries naming it; initialized, enabledBuiltIns, lastRefresh
  // and filesOff stay) and save the state; remove its stored items; remove
  // its secrets under `secretKeys`; and, after the reload, tell
  // onItemsChange.
  virtual void itemsGone(const std::string& id) = 0;
  virtual void forgetInState(const std::string& id) = 0;
  virtual void removeStoredItems(const std::string& id) = 0;
  virtual void removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys) = 0;
  virtual void itemsChanged(const std::string& id) = 0;
};

}  // namespace sorvenix::host
