// The reload pass: the installed list rebuilt whole from disk and state.json.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>
#include <system_error>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-host/PluginL10n.hpp"

namespace sorvenix::host {
namespace {

using platform::paths::lastPathComponent;

// A set that was never created holds nothing.
template <class Set>
bool holds(const std::optional<Set>& set, const std::string& value) {
  return set && set->contains(value);
}

// "needsNewer(\"1.3\")", as the off line names a compatibility.
std::string compatibilityText(const PluginManifest::Compatibility& fit) {
  const char* name = fit.kind == PluginManifest::Compatibility::Kind::needsNewer ? "needsNewer" : "needsOlder";
  return std::string(name) + "(\"" + fit.bound + "\")";
}

// The manifest of `bundle`, or a line "<prefix> <bundle name> skipped: <why>".
std::optional<PluginManifest> loadedManifest(const std::string& bundle, const char* prefix,
                                             std::vector<std::string>& lines) {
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
  // Empty when the bundle has no translation for the language; the manifest is then the
  // untranslated one.
  std::optional<std::map<std::string, std::string>> strings;
};
// Takes the manifest by value, so callers move theirs in and must use only the returned one
// afterwards.
Translated translated(const std::string& bundle, PluginManifest manifest, const std::string& language,
                      std::vector<std::string>& lines) {
  const auto overlay =
      PluginL10n::load(bundle, language, [&lines](const std::string& line) { lines.push_back(line); });
  if (!overlay) return {std::move(manifest), std::nullopt};
  return {overlay->apply(manifest), overlay->strings};
}

// Words claimed here are what later bundles are validated against, so the order in which bundles
// are loaded decides who gets a contested word.
void claim(const PluginManifest& manifest, std::set<std::string>& taken) {
  for (const std::string& word : manifest.modifiers()) taken.insert(word);
}

}  // namespace

void PluginHost::reload() { reloadAndStop(); }

void PluginHost::reloadAndStop() {
  // The pass runs whole on the queue, while logging and stopping wait until it has been left. By
  // the time stop() is called, the new list is already in place.
  const ReloadOutcome outcome = queue_.sync([this] { return reloadPass(); });
  writeLog(outcome.lines);
  for (const std::string& id : outcome.stops) {
    writeLog("plugin " + id + " changed on disk: stopping the running one");
    stop(id);
  }
}

// Must run on queue_, as it uses state_, running_ and startedFrom_ without taking it. The order
// counts: the saved state decides what is enabled and which keywords apply, built-in plug-ins
// claim their words before installed ones, and the list is published only once it is complete.
PluginHost::ReloadOutcome PluginHost::reloadPass() {
  ReloadOutcome outcome;
  readState(outcome.lines);

  std::set<std::string> taken = core::Query::reservedModifiers();
  std::vector<InstalledPlugin> list = builtInPlugins(taken, outcome.lines);

  for (const std::string& bundle : bundles(directory_)) {
    std::optional<PluginManifest> manifest = loadedManifest(bundle, "plugin", outcome.lines);
    if (!manifest) continue;
    // Asks for builtIn as well as the id, because the list also collects the installed plug-ins as
    // this loop goes on.
    const auto builtInEntry = std::find_if(list.begin(), list.end(), [&](const InstalledPlugin& entry) {
      return entry.builtIn && entry.id() == manifest->id;
    });
    if (builtInEntry != list.end()) {
      // Done before the rules are checked: the installed copy would otherwise be judged against
      // the words its built-in twin has just claimed, and could be skipped instead of replaced.
      builtInEntry->enabled = replaceWithBuiltIn(bundle, manifest->id, outcome.lines);
      continue;
    }
    if (!passesRules(*manifest, bundle, taken, "plugin", outcome.lines)) continue;

    // Has to come before claim(), which then reads the manifest with the user's keyword in it. The
    // declared word is kept beside the entry, since the manifest no longer has it.
    const std::optional<std::string> declared = useChosenKeyword(*manifest, taken);
    claim(*manifest, taken);
    const PluginManifest::Compatibility fit = manifest->compatibility(hostVersion_);
    if (fit.kind != PluginManifest::Compatibility::Kind::compatible) {
      outcome.lines.push_back("plugin " + manifest->id + " " + manifest->version + " doesn't fit Sorvenix " +
                              hostVersion_ + " (" + compatibilityText(fit) + "): off");
    }
    Translated shown = translated(bundle, std::move(*manifest), language_, outcome.lines);
    // A plug-in that doesn't fit stays in the list, switched off, and isn't added to the disabled
    // set. The user's own choice is therefore intact when a later version fits.
    const bool enabled = fit.kind == PluginManifest::Compatibility::Kind::compatible &&
                         !state_.disabled.contains(shown.manifest.id);
    list.push_back(InstalledPlugin{.manifest = std::move(shown.manifest),
                                   .bundle = bundle,
                                   .enabled = enabled,
                                   .compatibility = fit,
                                   .declaredKeyword = declared,
                                   .strings = std::move(shown.strings)});
  }

  forgetClearTextSecrets(list);
  hidePrivateFolders(list);
  // A running plug-in is stopped if it has left the list or if its executable is no longer the one
  // it was started from. One with no recorded start identity is left running. The ids are only
  // collected here, as stopping happens after the pass.
  for (const auto& [id, process] : running_) {
    const auto entry = std::find_if(list.begin(), list.end(), [&](const InstalledPlugin& p) { return p.id() == id; });
    const auto started = startedFrom_.find(id);
    if (entry == list.end() ||
        (started != startedFrom_.end() && started->second != identity(entry->executable()))) {
      outcome.stops.push_back(id);
    }
  }
  setInstalled(std::move(list));
  return outcome;
}

std::vector<InstalledPlugin> PluginHost::builtInPlugins(std::set<std::string>& taken,
                                                        std::vector<std::string>& lines) {
  std::vector<InstalledPlugin> list;
  if (!builtIn_) return list;
  for (const std::string& bundle : bundles(builtIn_->bundles)) {
    std::optional<PluginManifest> manifest = loadedManifest(bundle, "built-in plugin", lines);
    if (!manifest || !passesRules(*manifest, bundle, taken, "built-in plugin", lines)) continue;
    const std::optional<std::string> declared = useChosenKeyword(*manifest, taken);
    claim(*manifest, taken);
    // Built-in executables live in a folder of their own, so only the file name of the manifest's
    // path is kept: "bin/tool" becomes "tool" in that folder.
    const std::string executable = builtIn_->executables + "/" + lastPathComponent(manifest->executable);
    Translated shown = translated(bundle, std::move(*manifest), language_, lines);
    // Refers into the translated manifest, so it may be used only until that is moved into the
    // list below.
    const std::string& id = shown.manifest.id;
    bool enabled = false;
    // An entry in enabledBuiltIns wins over everything else. Without one, the plug-in is on only
    // if its manifest says so by default and the user hasn't disabled it.
    if (holds(state_.enabledBuiltIns, id)) {
      enabled = true;
    } else if (shown.manifest.enabledByDefault.value_or(false)) {
      enabled = !state_.disabled.contains(id);
    }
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

bool PluginHost::replaceWithBuiltIn(const std::string& bundle, const std::string& id,
                                    std::vector<std::string>& lines) {
  // The installed copy's setting is carried over first: unless it was disabled, the built-in one
  // is recorded as enabled. This must read the disabled set before the entry is erased below.
  if (!state_.disabled.contains(id)) {
    if (!state_.enabledBuiltIns) state_.enabledBuiltIns.emplace();
    state_.enabledBuiltIns->insert(id);
  }
  state_.disabled.erase(id);
  // With an error code the removal doesn't throw, so a folder that can't be deleted doesn't break
  // off the reload.
  std::error_code ignored;
  std::filesystem::remove_all(bundle, ignored);
  saveState();
  lines.push_back("plugin " + id + " is built in now: the installed copy is removed");
  return holds(state_.enabledBuiltIns, id);
}

// Puts the user's keyword into the manifest and returns the declared one, or returns nullopt and
// changes nothing. With "gh" declared and "g" chosen, the query answers to "g" and "gh" is
// returned.
std::optional<std::string> PluginHost::useChosenKeyword(PluginManifest& manifest, std::set<std::string>& taken) const {
  if (!manifest.query || !state_.keywords) return std::nullopt;
  const auto chosen = state_.keywords->find(manifest.id);
  if (chosen == state_.keywords->end()) return std::nullopt;
  const std::string& word = chosen->second;
  // A chosen word that an earlier plug-in or the host already has is passed over for this reload.
  // The choice itself stays in the state, so it applies again once the word is free.
  if (word == manifest.query->modifier || taken.contains(word)) return std::nullopt;
  if (manifest.actions) {
    for (const PluginManifest::Action& action : *manifest.actions) {
      // The chosen word mustn't collide with one of the plug-in's own actions either; those aren't
      // in taken yet.
      if (action.modifier == word) return std::nullopt;
    }
  }
  std::string declared = std::exchange(manifest.query->modifier, word);
  taken.insert(word);
  return declared;
}

// The list is replaced as a whole, so folders of plug-ins that are gone drop out. Switched-off
// plug-ins are included, as their data is still there. Paths are resolved first, so that they can
// be compared with other resolved paths.
void PluginHost::hidePrivateFolders(const std::vector<InstalledPlugin>& list) {
  std::vector<std::string> folders{PluginFileAccess::resolvePath(directory_)};
  const std::string dataHome = platform::paths::dataHome();
  for (const InstalledPlugin& entry : list) {
    folders.push_back(PluginFileAccess::resolvePath(platform::security::containerFolder(dataHome, entry.id())));
  }
  privateFolders_->replace(std::move(folders));
}

void PluginHost::forgetClearTextSecrets(const std::vector<InstalledPlugin>& list) {
  // A plug-in updated so that a text setting became a secret one must not
  // keep the old value in the clear in state.json.
  bool changed = false;
  for (const InstalledPlugin& entry : list) {
    const auto stored = state_.settings.find(entry.id());
    if (stored == state_.settings.end() || !entry.manifest.settings) continue;
    for (const PluginManifest::Setting& setting : *entry.manifest.settings) {
      // The key is erased only for secret settings, and only a real removal counts as a change, so
      // an ordinary reload doesn't rewrite the file.
      if (setting.isSecret() && stored->second.erase(setting.key) > 0) changed = true;
    }
  }
  if (changed) saveState();
}

void PluginHost::readState(std::vector<std::string>& lines) {
  SavedHostState saved = readHostState(directory_);
  // Starts afresh on each reload, so saving resumes as soon as the file can be read or moved aside
  // again.
  stateSavesHeld_ = false;
  switch (saved.kind) {
    // Without a file, the state in memory stays as it is and isn't reset.
    case SavedHostState::Kind::missing: return;
    case SavedHostState::Kind::read: state_ = std::move(saved.state); return;
    case SavedHostState::Kind::damaged: break;
  }
  // The user's decisions may still be in there: keep the file for them, and
  // go on with the state in memory.
  if (const auto aside = setAsideDamagedHostState(directory_, std::chrono::system_clock::now())) {
    lines.push_back(std::string(hostStateFileName) + " can't be read: kept as " + *aside + " beside it");
    return;
  }
  // Copied before anything else runs, since later calls, even an allocation for the message, may
  // overwrite errno.
  const int error = errno;
  // The damaged file is still in place, and a save would overwrite what may be the only copy of
  // the user's decisions. Changes live in memory only until a reload lifts this.
  stateSavesHeld_ = true;
  lines.push_back(std::string(hostStateFileName) + " can't be read, nor moved aside (" + std::strerror(error) +
                  "): changes to plugins aren't saved");
}

void PluginHost::saveState() {
  // While saves are held this does nothing and reports nothing; callers go on with the state in
  // memory.
  if (!stateSavesHeld_) writeHostState(directory_, state_);
}

}  // namespace sorvenix::host
