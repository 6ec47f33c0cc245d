/*
 * Keeps the data that the host's services share, in two regimes. The installed list is swapped as
 * a whole under a mutex, so a reader takes a pointer and walks its snapshot without holding the
 * lock. The state, the slots and saveState have no lock of their own and rely on callers running
 * on the state queue. A save compares the file on disk with the one last seen before writing, and
 * remembers the new file afterwards for the next comparison.
 */
#include "plugin-host/host/HostCore.hpp"

#include <utility>

namespace sorvenix::host {

HostCore::HostCore(std::string directory, std::optional<BuiltInFolders> builtIn,
                   std::shared_ptr<PluginFileAccess> files, std::shared_ptr<platform::security::SecretStore> secrets,
                   std::string hostVersion, std::string language, Log log, const HostOptions& options)
    : directory(std::move(directory)),
      builtIn(std::move(builtIn)),
      files(std::move(files)),
      secrets(std::move(secrets)),
      hostVersion(std::move(hostVersion)),
      language(std::move(language)),
      log(std::move(log)),
      options(options),
      installed_(std::make_shared<const std::vector<InstalledPlugin>>()) {}

void HostCore::writeLog(const std::string& line) const {
  if (log) log(line);
}

void HostCore::writeLog(const std::vector<std::string>& lines) const {
  for (const std::string& line : lines) writeLog(line);
}

HostCore::PluginList HostCore::plugins() const {
  std::lock_guard guard(installedMutex_);
  return installed_;
}

std::optional<InstalledPlugin> HostCore::plugin(const std::string& id) const {
  const PluginList list = plugins();
  for (const InstalledPlugin& entry : *list) {
    if (entry.id() == id) return entry;
  }
  return std::nullopt;
}

std::optional<InstalledPlugin> HostCore::enabledPlugin(const std::string& id) const {
  const PluginList list = plugins();
  for (const InstalledPlugin& entry : *list) {
    if (entry.enabled && entry.id() == id) return entry;
  }
  return std::nullopt;
}

// Readers that took the previous snapshot keep it alive and go on seeing the old list; only later
// calls of plugins() see the new one. The list is built before locking, so the mutex is held just
// for the swap.
void HostCore::setInstalled(std::vector<InstalledPlugin> list) {
  auto snapshot = std::make_shared<const std::vector<InstalledPlugin>>(std::move(list));
  std::lock_guard guard(installedMutex_);
  installed_ = std::move(snapshot);
}

void HostCore::saveState() {
  if (stateSavesHeld) return;
  // Written over, a hand edit not yet taken in would be lost.
  if (options.takesInStateEdits && platform::files::FileIdentity::of(statePath()) != stateFile) {
    stateSaveWaiting = true;
    return;
  }
  stateSaveWaiting = false;
  // A failed write leaves both records as they were, so the next save still compares with the file
  // last seen.
  if (writeHostState(directory, state)) {
    // Recorded straight after the write; otherwise the next save would take the host's own file
    // for a hand edit and wait.
    stateFile = platform::files::FileIdentity::of(statePath());
    stateInFile = state;
  }
}

std::string HostCore::statePath() const { return hostStatePath(directory); }

// For callers that want a slot to exist; findSlot looks without adding one. A std::map keeps the
// reference valid while other slots are added.
PluginSlot& HostCore::slot(const std::string& id) { return slots[id]; }

PluginSlot* HostCore::findSlot(const std::string& id) {
  const auto found = slots.find(id);
  return found == slots.end() ? nullptr : &found->second;
}

const PluginSlot* HostCore::findSlot(const std::string& id) const {
  const auto found = slots.find(id);
  return found == slots.end() ? nullptr : &found->second;
}

std::shared_ptr<PluginProcess> HostCore::liveProcess(const std::string& id) const {
  const PluginSlot* slot = findSlot(id);
  return slot ? slot->liveProcess() : nullptr;
}

void HostCore::dropCache(const std::string& id) {
  if (PluginSlot* slot = findSlot(id)) slot->answers.clear();
}

}  // namespace sorvenix::host
