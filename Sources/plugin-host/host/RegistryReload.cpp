// The reload pass: the installed list rebuilt whole from disk and state.json;
// the bundles, identities and private folders it reads.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>
#include <system_error>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/support/PrivatePlaces.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/PluginL10n.hpp"

namespace sorvenix::host {
namespace {

using platform::paths::lastPathComponent;

// Rebuilds the list of installed plug-ins from the bundles on disk and the saved state. reload
// runs reloadPass on the core queue, which reads the state, then the built-in bundles, then the
// user's, with one set of taken words passed from bundle to bundle. The pass only collects log
// lines, clear-text secrets and the processes to stop; reload deals with them once the pass has
// left the queue. A bundle that fails to load or breaks a rule is skipped with a line, and the
// pass goes on.
template <class Set>
bool listed(const std::optional<Set>& set, const std::string& value) {
  return set && set->contains(value);
}

// "needsNewer(\"1.3\")", as the off line names a compatibility.
std::string compatibilityText(const PluginManifest::Compatibility& fit) {
  // Anything but needsNewer reads as needsOlder here, so the caller must rule out a compatible fit
  // first.
  const char* name = fit.kind == PluginManifest::Compatibility::Kind::needsNewer ? "needsNewer" : "needsOlder";
  return std::string(name) + "(\"" + fit.bound + "\")";
}

// The manifest of `bundle`, or a line "<prefix> <bundle name> skipped: <why>".
std::optional<PluginManifest> loadedManifest(const std::string& bundle, const char* prefix,
                                             std::vector<std::string>& lines) {
  // Only a PluginError becomes a skipped line; any other exception goes on up and ends the reload
  // pass.
  try {
    return PluginManifest::load(bundle);
  } catch (const PluginError& error) {
    lines.push_back(std::string(prefix) + " " + lastPathComponent(bundle) + " skipped: " + error.what());
    return std::nullopt;
  }
}

// Whether `manifest` passes every rule but the versions; else the same line.
bool passesRules(const PluginManifest& manifest, const std::string& bundle, const std::set<std::string>& taken,
                 const char* prefix, std::vector<std::string>& lines) {
  try {
    manifest.validate(taken, /*installed=*/true);
    return true;
  } catch (const PluginError& error) {
    lines.push_back(std::string(prefix) + " " + lastPathComponent(bundle) + " skipped: " + error.what());
    return false;
  }
}

// The translation of `manifest`, when the bundle has one for `language`.
struct Translated {
  PluginManifest manifest;
  // Empty when the bundle has no overlay for the language; the manifest is then the one passed in,
  // unchanged.
  std::optional<std::map<std::string, std::string>> strings;
};
Translated translated(const std::string& bundle, PluginManifest manifest, const std::string& language,
                      std::vector<std::string>& lines) {
  const auto overlay = PluginL10n::load(bundle, language, [&lines](const std::string& line) { lines.push_back(line); });
  if (!overlay) return {std::move(manifest), std::nullopt};
  return {overlay->apply(manifest), overlay->strings};
}

// Runs before it is known whether the plug-in is on, so a switched-off plug-in still holds its
// words against the bundles after it.
void claim(const PluginManifest& manifest, std::set<std::string>& taken) {
  for (const std::string& word : manifest.modifiers()) taken.insert(word);
}

}  // namespace

PluginRegistry::PluginRegistry(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

// Hands out a copy made under the mutex, so the caller can walk it while replace swaps the list.
std::vector<std::string> PluginRegistry::PrivateFolders::snapshot() {
  std::lock_guard guard(mutex);
  return folders;
}

void PluginRegistry::PrivateFolders::replace(std::vector<std::string> list) {
  std::lock_guard guard(mutex);
  folders = std::move(list);
}

void PluginRegistry::hidePrivateFoldersFromFiles() {
  // The wrapper holds the folder list, not the host: the file access may
  // outlive it.
  PluginFileAccess::Exclusion previous = core_.files->exclusion();
  // Adds to the exclusion already set, which is asked first. The folders are read anew at each
  // call, so a later replace takes effect without setting the exclusion again.
  core_.files->setExclusion([previous, folders = privateFolders_](const std::string& path) {
    return previous(path) || isPrivate(folders->snapshot(), path) || core::PrivatePlaces::hold(path);
  });
}

// A copy made on the queue: later changes to the state don't reach the caller.
HostState PluginRegistry::state() const {
  return core_.queue.sync([&] { return core_.state; });
}

// A folder that can't be opened gives an empty list, the same as one without bundles. The result
// is sorted because readdir promises no order, and the order decides which bundle claims a word
// first.
std::vector<std::string> PluginRegistry::bundles(const std::string& folder) {
  std::vector<std::string> result;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return result;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The last dot counts: "a.b.sorvenixplugin" is taken, while ".sorvenixplugin", whose only dot
    // is at 0, is passed over as a name without an extension.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "sorvenixplugin") continue;
    result.push_back(prefix + std::string(name));
  }
  closedir(listing);
  std::stable_sort(result.begin(), result.end());
  return result;
}

// Built from inode, size and modification time, so a file replaced by one of the same size still
// shows as another. stat follows links, so the target is what counts. The text "missing" can't
// equal the identity of an existing file, so a vanished executable counts as changed.
std::string PluginRegistry::identity(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return "missing";
  return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

bool PluginRegistry::isPrivate(const std::vector<std::string>& folders, const std::string& path) {
  for (const std::string& folder : folders) {
    if (folder == "/" || path == folder) return true;
    // The slash after the folder's name keeps neighbours apart: for the folder "/a/b", of size 4,
    // the path "/a/b/c" has a slash at index 4 and lies below, while "/a/bc" has a c there and
    // does not. A folder that ends in a slash brings its own separator.
    const bool below = folder.ends_with('/')
                           ? path.starts_with(folder)
                           : path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
    if (below) return true;
  }
  return false;
}

void PluginRegistry::reload() {
  // One turn covers the whole pass, so whoever goes through the queue sees the state and the list
  // either before it or after it.
  const ReloadOutcome outcome = core_.queue.sync([this] { return reloadPass(); });
  if (!outcome.secrets.empty()) {
    // Stored before the state without them is saved: a crash in between
    // loses no secret. One the store did not keep goes back into the state.
    std::vector<const SettingSecret*> refused;
    for (const SettingSecret& secret : outcome.secrets) {
      if (leftInFile(secret.id, secret.key, secret.value)) refused.push_back(&secret);
    }
    core_.queue.sync([&] {
      // The pass took all these secrets out of the state in memory. Only the refused ones return,
      // and the save then writes the file without the others.
      for (const SettingSecret* secret : refused) core_.state.settings[secret->id][secret->key] = secret->value;
      core_.saveState();
    });
  }
  core_.writeLog(outcome.lines);
  // Reached only after the new list is in place and the queue is free again.
  for (const std::string& id : outcome.stops) {
    core_.writeLog("plugin " + id + " changed on disk: stopping the running one");
    services_.supervisor.stop(id);
  }
}

PluginRegistry::ReloadOutcome PluginRegistry::reloadPass() {
  ReloadOutcome outcome;
  // Comes first: the keywords, switches and settings used below are taken from the state it reads.
  readState(outcome.lines);

  // Starting from the reserved search modifiers keeps a chosen keyword from replacing one of them.
  std::set<std::string> taken = core::Query::reservedModifiers();
  // Built-in plug-ins go before the user's: they claim their words first, and the loop below can
  // recognise a user bundle whose id is already built in.
  std::vector<InstalledPlugin> list = builtInPlugins(taken, outcome.lines);

  for (const std::string& bundle : bundles(core_.directory)) {
    std::optional<PluginManifest> manifest = loadedManifest(bundle, "plugin", outcome.lines);
    if (!manifest) continue;
    const auto builtInEntry = std::find_if(list.begin(), list.end(), [&](const InstalledPlugin& entry) {
      return entry.builtIn && entry.id() == manifest->id;
    });
    // Such a bundle gets no entry of its own. It is removed, and its switch is carried over to the
    // built-in entry.
    if (builtInEntry != list.end()) {
      builtInEntry->enabled = replaceWithBuiltIn(bundle, manifest->id, outcome.lines);
      continue;
    }
    if (!passesRules(*manifest, bundle, taken, "plugin", outcome.lines)) continue;

    // Must come before claim, which reads the words from the manifest after this change. declared
    // is the manifest's own word, or empty when that word stays in use.
    const std::optional<std::string> declared = useChosenKeyword(*manifest, taken);
    claim(*manifest, taken);
    const PluginManifest::Compatibility fit = manifest->compatibility(core_.hostVersion);
    // A plug-in that doesn't fit stays in the list, switched off and with the reason recorded, and
    // its words stay claimed.
    if (fit.kind != PluginManifest::Compatibility::Kind::compatible) {
      outcome.lines.push_back("plugin " + manifest->id + " " + manifest->version + " doesn't fit Sorvenix " +
                              core_.hostVersion + " (" + compatibilityText(fit) + "): off");
    }
    // manifest is moved away here, so its id and version have to be used before this line.
    Translated shown = translated(bundle, std::move(*manifest), core_.language, outcome.lines);
    // Both must hold: a plug-in the user left on stays off as long as its version doesn't fit.
    const bool enabled = fit.kind == PluginManifest::Compatibility::Kind::compatible &&
                         switchedOnIn(core_.state, shown.manifest, false);
    list.push_back(InstalledPlugin{.manifest = std::move(shown.manifest),
                                   .bundle = bundle,
                                   .enabled = enabled,
                                   .compatibility = fit,
                                   .declaredKeyword = declared,
                                   .strings = std::move(shown.strings)});
  }

  // Needs the finished list, since the manifests tell which settings are secret.
  outcome.secrets = takeClearTextSecrets(list);
  hidePrivateFolders();
  for (const auto& [id, slot] : core_.slots) {
    if (!slot.process) continue;
    const auto entry = std::find_if(list.begin(), list.end(), [&](const InstalledPlugin& p) { return p.id() == id; });
    // A process is stopped when its plug-in has left the list or its executable is no longer the
    // file it was started from. Without a recorded identity only the first reason applies.
    if (entry == list.end() || (slot.startedFrom && *slot.startedFrom != identity(entry->executable()))) {
      outcome.stops.push_back(id);
    }
  }
  // Comes last because the loop above still reads list, which is moved away here.
  core_.setInstalled(std::move(list));
  return outcome;
}

// A user plug-in is on unless it is disabled. A built-in one is on when enabledBuiltIns names it,
// even if disabled does too; otherwise its manifest must switch it on by default and disabled must
// not name it. With an id in neither set and no default given, a user plug-in is on and a built-in
// one is off.
bool PluginRegistry::switchedOnIn(const HostState& state, const PluginManifest& manifest, bool builtIn) {
  if (builtIn && listed(state.enabledBuiltIns, manifest.id)) return true;
  if (builtIn && !manifest.enabledByDefault.value_or(false)) return false;
  return !state.disabled.contains(manifest.id);
}

std::vector<InstalledPlugin> PluginRegistry::builtInPlugins(std::set<std::string>& taken,
                                                            std::vector<std::string>& lines) {
  std::vector<InstalledPlugin> list;
  if (!core_.builtIn) return list;
  for (const std::string& bundle : bundles(core_.builtIn->bundles)) {
    std::optional<PluginManifest> manifest = loadedManifest(bundle, "built-in plugin", lines);
    if (!manifest || !passesRules(*manifest, bundle, taken, "built-in plugin", lines)) continue;
    const std::optional<std::string> declared = useChosenKeyword(*manifest, taken);
    claim(*manifest, taken);
    // Only the last component of the manifest's path is used, so "bin/foo" becomes "foo" in the
    // host's folder of executables. It is worked out before the manifest is moved away below.
    const std::string executable = core_.builtIn->executables + "/" + lastPathComponent(manifest->executable);
    Translated shown = translated(bundle, std::move(*manifest), core_.language, lines);
    const bool enabled = switchedOnIn(core_.state, shown.manifest, true);
    // No version check is made for a built-in plug-in; the compatibility field keeps its default.
    list.push_back(InstalledPlugin{.manifest = std::move(shown.manifest),
                                   .bundle = bundle,
                                   .enabled = enabled,
                                   .declaredKeyword = declared,
                                   .builtIn = true,
                                   .builtInExecutable = executable,
                                   .strings = std::move(shown.strings)});
  }
  return list;
}

bool PluginRegistry::replaceWithBuiltIn(const std::string& bundle, const std::string& id,
                                        std::vector<std::string>& lines) {
  // A user's copy is on unless disabled, so having no entry there is turned into one in
  // enabledBuiltIns. Without it, a plug-in in use would go off when its built-in form is off by
  // default.
  if (!core_.state.disabled.contains(id)) {
    if (!core_.state.enabledBuiltIns) core_.state.enabledBuiltIns.emplace();
    core_.state.enabledBuiltIns->insert(id);
  }
  core_.state.disabled.erase(id);
  std::error_code ignored;
  std::filesystem::remove_all(bundle, ignored);
  core_.saveState();
  lines.push_back("plugin " + id + " is built in now: the installed copy is removed");
  return listed(core_.state.enabledBuiltIns, id);
}

// Puts the user's keyword into the manifest and returns the word it replaced. It returns nullopt,
// with the manifest unchanged, when there is no query or no choice, or when the choice is the
// declared word, is taken or belongs to one of the plug-in's own actions. A choice passed over
// this way stays in the state, so a later reload can use it once the word is free.
std::optional<std::string> PluginRegistry::useChosenKeyword(PluginManifest& manifest,
                                                            std::set<std::string>& taken) const {
  if (!manifest.query || !core_.state.keywords) return std::nullopt;
  const auto chosen = core_.state.keywords->find(manifest.id);
  if (chosen == core_.state.keywords->end()) return std::nullopt;
  const std::string& word = chosen->second;
  if (word == manifest.query->modifier || taken.contains(word)) return std::nullopt;
  // The plug-in's own words are not in taken yet, as claim runs after this, so its actions need a
  // check of their own.
  if (manifest.actions) {
    for (const PluginManifest::Action& action : *manifest.actions) {
      if (action.modifier == word) return std::nullopt;
    }
  }
  std::string declared = std::exchange(manifest.query->modifier, word);
  taken.insert(word);
  return declared;
}

void PluginRegistry::hidePrivateFolders() {
  // Every container and every application's data lie in the private places
  // (PrivatePlaces::hold); a plug-ins folder of another place (plugin run's,
  // a test's) is this host's own.
  privateFolders_->replace({PluginFileAccess::resolvePath(core_.directory)});
}

std::vector<PluginRegistry::SettingSecret> PluginRegistry::takeClearTextSecrets(
    const std::vector<InstalledPlugin>& list) {
  // A secret value must not stay in the clear in state.json: one the user
  // wrote there, or a plug-in's text setting that an update made secret.
  // It moves into the secret store (reload); without a store it is dropped.
  std::vector<SettingSecret> taken;
  bool dropped = false;
  for (const InstalledPlugin& entry : list) {
    const auto stored = core_.state.settings.find(entry.id());
    if (stored == core_.state.settings.end() || !entry.manifest.settings) continue;
    for (const PluginManifest::Setting& setting : *entry.manifest.settings) {
      // The end iterator stands both for a setting that isn't secret and for a secret one with no
      // stored value, so one test skips both.
      const auto value = setting.isSecret() ? stored->second.find(setting.key) : stored->second.end();
      if (value == stored->second.end()) continue;
      if (core_.secrets) {
        taken.push_back(SettingSecret{entry.id(), setting.key, std::move(value->second)});
      } else {
        dropped = true;
      }
      stored->second.erase(value);
    }
  }
  // Values that were taken are not saved here: the file keeps them until reload has offered them
  // to the store.
  if (dropped) core_.saveState();
  return taken;
}

// Replaces the state in memory only when the file was read. A missing or damaged file leaves the
// decisions in memory as they are, while stateInFile becomes empty once no file lies at the path.
void PluginRegistry::readState(std::vector<std::string>& lines) {
  // Taken before reading: a file replaced in between differs from it, and
  // counts as an edit.
  core_.stateFile = platform::files::FileIdentity::of(core_.statePath());
  SavedHostState saved = readHostState(core_.directory);
  // Lifted on each read; keepDamagedState sets it again if the file can be neither read nor moved
  // aside.
  core_.stateSavesHeld = false;
  switch (saved.kind) {
    case SavedHostState::Kind::missing:
      core_.stateFile.reset();
      core_.stateInFile = HostState();
      return;
    case SavedHostState::Kind::read:
      core_.state = std::move(saved.state);
      core_.stateInFile = core_.state;
      return;
    case SavedHostState::Kind::damaged:
      break;
  }
  keepDamagedState(lines);
}

void PluginRegistry::keepDamagedState(std::vector<std::string>& lines) {
  // The user's decisions may still be in there: keep the file for them, and
  // go on with the state in memory.
  if (const auto aside = setAsideDamagedHostState(core_.directory, std::chrono::system_clock::now())) {
    lines.push_back(std::string(hostStateFileName) + " can't be read: kept as " + *aside + " beside it");
    // The damaged file has left its path, so the records are set as for a missing one.
    core_.stateFile.reset();
    core_.stateInFile = HostState();
    return;
  }
  // Copied at once, before another call can overwrite errno.
  const int error = errno;
  core_.stateSavesHeld = true;
  lines.push_back(std::string(hostStateFileName) + " can't be read, nor moved aside (" + std::strerror(error) +
                  "): changes to plugins aren't saved");
}

}  // namespace sorvenix::host
