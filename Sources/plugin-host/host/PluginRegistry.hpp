// PluginRegistry: the host's service over what is installed and what the
// user decided: the reload pass that rebuilds the installed list
// (RegistryReload.cpp), keywords, switches and settings
// (RegistrySettings.cpp), a plug-in's effective read roots and the user's
// file switches (RegistryRoots.cpp), and what uninstalling forgets
// (RegistryInstall.cpp).
//
// Threads: calls come from any thread but the state queue, which they enter
// with synchronous hops (HostCore.hpp); the secret store is called off it.
// The private folders are replaced by each reload pass and read by the file
// access's exclusion test on its callers' threads, under their own mutex.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin-host/HostState.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"

namespace sorvenix::host {

class PluginRegistry {
 public:
  using SettingValues = std::map<std::string, std::string>;

  PluginRegistry(HostCore& core, const HostServices& services);
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;

  // ---- The installed list.

  // Rebuilds the list from disk and state.json, then stops every running
  // plug-in whose bundle is gone or whose executable changed, logging
  // "plugin <id> changed on disk: stopping the running one". The values of
  // secret settings found in state.json move into the secret store (without
  // a store they are dropped), and the state is saved without them.
  void reload();

  // The plug-in bundles in `folder`: entries whose extension is exactly
  // "sorvenixplugin", hidden ones too, sorted by full path; empty when the
  // folder cannot be listed.
  static std::vector<std::string> bundles(const std::string& folder);

  // "<inode> <size> <seconds>.<nanoseconds>" of the file `path` names
  // (links followed), or "missing"; changes when the file is replaced or
  // rewritten.
  static std::string identity(const std::string& path);

  // Whether `path` is one of `folders` or lies below one ("/" covers all),
  // by plain string comparison.
  static bool isPrivate(const std::vector<std::string>& folders, const std::string& path);

  // Wraps the file access's exclusion test so that it also refuses this
  // host's plug-ins folder and the private places of every application and
  // plug-in (core::PrivatePlaces: every container, every application's data,
  // whatever its name). Once, at creation.
  void hidePrivateFoldersFromFiles();

  // ---- Keywords, switches, settings.

  // The keywords that route queries: the query keyword of every enabled
  // plug-in, the chosen one where the user chose one.
  std::set<std::string> modifiers() const;

  // Not empty, a letter first, at most 20 characters, letters and digits
  // only (characters as the user sees them, letters and digits of any script).
  static bool isKeyword(const std::string& text);

  // Gives plug-in `id` the keyword `keyword` (absent or empty: back to the
  // one its manifest declares), saves, and reloads. Throws
  // PluginError::invalid when the plug-in has no keyword, the word is no
  // keyword or it is already in use; nothing changes then.
  void setKeyword(const std::optional<std::string>& keyword, const std::string& id);

  // Switches plug-in `id` on or off. Switching on a plug-in that is not
  // installed or does not fit the host changes nothing; switching off
  // stops it and is recorded even for an id that is not installed.
  void setEnabled(const std::string& id, bool enabled);

  // The stored values of `id`'s settings, secret values from the secret
  // store laid over them (a secret without a stored value is left out); no
  // defaults.
  SettingValues settings(const std::string& id) const;

  // The settings of `id` whose type is "secret", in manifest order.
  std::vector<PluginManifest::Setting> secretSettings(const std::string& id) const;

  // Stores `values` as `id`'s settings: secret ones in the secret store (an
  // empty value deletes), the rest replace the state's entry. A running
  // plug-in gets "settings.changed"; an enabled one with a refresh section
  // is refreshed settingsRefreshDelay seconds after the last change.
  // `fromFile`: the values were written into state.json by hand, and a
  // secret the secret store does not keep stays there (leftInFile).
  // Otherwise a secret the store does not keep is left unset (never written
  // into state.json instead, and an older value is deleted), the other
  // values are stored, and then std::runtime_error "the secret store didn't
  // keep <titles>: not set" tells the caller.
  void setSettings(const SettingValues& values, const std::string& id, bool fromFile = false);

  // The required settings of `id` whose value (stored, else the default) is
  // empty, in manifest order.
  std::vector<PluginManifest::Setting> missingSettings(const std::string& id) const;

  // The values of `id`'s secret settings, for masking.
  std::vector<std::string> secretValues(const std::string& id) const;

  // A copy of the host state (read on the state queue).
  HostState state() const;

  // ---- Roots and the user's file switches. None on the state queue.

  // The plug-in's effective read roots: none while its file access is
  // switched off, else the manifest's read roots followed by the user's
  // added folders (duplicates kept).
  std::vector<std::string> roots(const PluginManifest& manifest) const;
  // False while the user has switched `id`'s file access off.
  bool readsFiles(const std::string& id) const;
  // The folders the user added to `id`'s read roots, resolved.
  std::vector<std::string> addedFolders(const std::string& id) const;
  // Whether the user may add folders: the manifest reads some.
  static bool canAddFolders(const PluginManifest& manifest);
  // Whether the plug-in reads files at all: folders, or programs it launches.
  static bool hasFilesSource(const PluginManifest& manifest);

  // Switches `id`'s file access; saved and logged on every call. A running
  // indexer with read roots is told: a resync "files" when on, removals of
  // every root (as folders) when off.
  void setReadsFiles(const std::string& id, bool on);
  // Replaces the folders the user added to `id`'s roots (resolved, repeats
  // dropped; empty removes the entry). Ignored for a plug-in not installed or
  // without read roots. A running indexer that reads files gets resync "files".
  void setAddedFolders(const std::string& id, const std::vector<std::string>& folders);

  // On the state queue: the user's added folders of `id`, or nullopt while
  // its file access is off. With the manifest, what roots() gives.
  std::optional<std::vector<std::string>> addedRoots(const std::string& id) const;
  static std::vector<std::string> rootsWith(const PluginManifest& manifest,
                                            const std::optional<std::vector<std::string>>& added);

  // Whether `state` switches the plug-in on: a built-in one when it is in
  // "enabledBuiltIns", or enabled by default and not "disabled"; an installed
  // one unless "disabled" (its fit with the host aside). The one rule of the
  // reload pass and of a hand edit.
  static bool switchedOnIn(const HostState& state, const PluginManifest& manifest, bool builtIn);

  // ---- A hand edit of state.json (RegistryStateEdits.cpp).

  // When state.json is no longer the file the host last read or wrote
  // (someone else wrote it), reads it and brings the host to it through the
  // operations that own its keys, as if the user had made each change
  // there: setSettings (values of secret settings go into the secret store
  // and out of the file), setEnabled (from "disabled" and
  // "enabledBuiltIns"), setKeyword, setReadsFiles, setAddedFolders and the
  // items' setSharing. What they refuse is left as it was, with a line that
  // says why; "initialized" and "lastRefresh" are the host's own record and
  // are not taken in. An unreadable file is moved aside, as a reload does.
  // Returns the lines for the log. Not on the state queue.
  std::vector<std::string> takeInStateEdit();

  // ---- Uninstalling (InstallHost.hpp says the order).

  // Forgets `id` in the state and saves it.
  void forgetInState(const std::string& id);
  void removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys);

 private:
  using Clock = std::chrono::steady_clock;

  // The folders no plug-in may see.
  struct PrivateFolders {
    std::mutex mutex;
    std::vector<std::string> folders;  // guarded by mutex

    std::vector<std::string> snapshot();
    void replace(std::vector<std::string> list);
  };
  // A secret setting's value found in state.json, for the secret store.
  struct SettingSecret {
    std::string id;
    std::string key;
    std::string value;
  };
  // What a reload pass hands to its caller, who acts on it off the queue.
  struct ReloadOutcome {
    std::vector<std::string> stops;     // ids of running plug-ins to stop
    std::vector<std::string> lines;     // log lines made during the pass
    std::vector<SettingSecret> secrets; // taken out of the state, to store before it is saved
  };

  // ---- On the state queue.
  ReloadOutcome reloadPass();
  std::vector<InstalledPlugin> builtInPlugins(std::set<std::string>& taken, std::vector<std::string>& lines);
  bool replaceWithBuiltIn(const std::string& bundle, const std::string& id, std::vector<std::string>& lines);
  std::optional<std::string> useChosenKeyword(PluginManifest& manifest, std::set<std::string>& taken) const;
  void hidePrivateFolders();
  std::vector<SettingSecret> takeClearTextSecrets(const std::vector<InstalledPlugin>& list);

  // ---- Off the state queue.
  // Refreshes `entry` settingsRefreshDelay seconds after the last change of
  // its settings.
  void refreshAfterSettings(const InstalledPlugin& entry);
  // Stores a secret setting's value found in state.json and reads it back.
  // True, with a log line, when the store did not keep it (no Secret
  // Service running, say): the value then stays in the file where the user
  // wrote it, rather than being lost; settings() leaves it out, as a secret
  // reaches a plug-in only from the store. A host without a store drops it.
  bool leftInFile(const std::string& id, const std::string& key, const std::string& value);
  void readState(std::vector<std::string>& lines);
  // Moves a damaged state.json aside (holding saves when it cannot).
  void keepDamagedState(std::vector<std::string>& lines);

  HostCore& core_;
  const HostServices services_;
  // Shared with the exclusion test, which the file access may keep longer.
  const std::shared_ptr<PrivateFolders> privateFolders_ = std::make_shared<PrivateFolders>();
};

}  // namespace sorvenix::host
