// HostCore: what the services of one plug-in host share: the host's
// constants and options, its state queue, the installed list, and, confined
// to the state queue, the host state, the power state and the slot table
// (one PluginSlot per plug-in id). PluginHost owns it; the services hold it
// by reference.
//
// Threads:
//   - The constants are set at creation and only read; `alive` is set once
//     by PluginHost::create before the host is shared.
//   - The installed list is an immutable snapshot swapped whole under its
//     mutex, and read anywhere without copying a manifest.
//   - Everything under "On the state queue" is read and written only by
//     work running on the serial queue "sorvenix.plugins". Services enter it
//     with synchronous hops; they never enter it from work already running
//     on it (the process stops with a message), never call a caller's
//     callback there, and buffer log lines made there to write them after
//     leaving.
//   - A plug-in process's own lock guards only its exit; the state queue
//     may take that lock, and it is never held while entering the queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Files/FileIdentity.hpp"
#include "Platform/Security/Secrets/SecretStore.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/host/HostOptions.hpp"
#include "plugin-host/host/PluginSlot.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::host {

class HostCore {
 public:
  using Log = std::function<void(const std::string& line)>;
  using PluginList = std::shared_ptr<const std::vector<InstalledPlugin>>;

  // The built-in plug-ins: the folder of their bundles and the folder of
  // their executables.
  struct BuiltInFolders {
    std::string bundles;
    std::string executables;
  };

  HostCore(std::string directory, std::optional<BuiltInFolders> builtIn, std::shared_ptr<PluginFileAccess> files,
           std::shared_ptr<platform::security::SecretStore> secrets, std::string hostVersion, std::string language,
           Log log, const HostOptions& options);
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // ---- Constants.
  const std::string directory;
  const std::optional<BuiltInFolders> builtIn;
  const std::shared_ptr<PluginFileAccess> files;                   // never null
  const std::shared_ptr<platform::security::SecretStore> secrets;  // may be null
  const std::string hostVersion;
  const std::string language;
  const Log log;  // may be null
  const HostOptions& options;
  // Work that refers back to the host holds this weakly and does nothing
  // once it is gone; while it is locked, the host and its services live.
  std::weak_ptr<const void> alive;

  mutable platform::SerialQueue queue{"sorvenix.plugins"};

  // Writes to the log callback; not on the state queue.
  void writeLog(const std::string& line) const;
  void writeLog(const std::vector<std::string>& lines) const;

  // ---- The installed list (any thread).

  // Built-in plug-ins first, each group in bundle order; never null.
  PluginList plugins() const;
  // The first installed plug-in with `id`.
  std::optional<InstalledPlugin> plugin(const std::string& id) const;
  // The first installed plug-in with `id` that is enabled.
  std::optional<InstalledPlugin> enabledPlugin(const std::string& id) const;
  void setInstalled(std::vector<InstalledPlugin> list);

  // ---- On the state queue.

  HostState state;
  // A damaged state.json that could not be moved aside: saves would write
  // over what the user decided, so none is made until a reload reads a
  // usable file, or none, there again.
  bool stateSavesHeld = false;
  // state.json as the host last read or wrote it: the file (none: no file
  // then) and what it held. A file that differs was written by someone
  // else: a hand edit, which PluginRegistry::takeInStateEdit takes in as
  // the changes from what it held.
  std::optional<platform::files::FileIdentity> stateFile;
  HostState stateInFile;
  // With HostOptions::takesInStateEdits, a save that found such an edit
  // waits for it to be taken in, and is made then.
  bool stateSaveWaiting = false;
  kit::PowerParams power;
  std::map<std::string, PluginSlot> slots;  // plug-in id → its slot
  std::int64_t nextRunId = 1;               // of action runs; never reused

  // Writes state.json unless saves are held, or wait for an edit to be
  // taken in (stateSaveWaiting).
  void saveState();
  // The path of state.json.
  std::string statePath() const;
  // The slot of `id`, made when there is none.
  PluginSlot& slot(const std::string& id);
  // The slot of `id`; null when there is none.
  PluginSlot* findSlot(const std::string& id);
  const PluginSlot* findSlot(const std::string& id) const;
  // The live process of `id`.
  std::shared_ptr<PluginProcess> liveProcess(const std::string& id) const;
  // Drops the cached answers of `id`.
  void dropCache(const std::string& id);

 private:
  mutable std::mutex installedMutex_;
  PluginList installed_;  // guarded by installedMutex_
};

}  // namespace sorvenix::host
