// The small derived views of a manifest; the permission summary is
// PermissionSummary.cpp.
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <algorithm>
#include <set>

namespace sorvenix::host {
namespace {

// `entries` may be null: an absent list.
std::vector<std::string> resolvedEach(const std::vector<std::string>* entries) {
  // Order and duplicates of the declared list are kept.
  std::vector<std::string> result;
  if (!entries) return result;
  const std::string home = platform::paths::home();
  for (const std::string& entry : *entries) {
    result.push_back(platform::paths::resolved(platform::paths::expandingTilde(entry, home)));
  }
  return result;
}

// Programs that run whatever text they are given.
const std::set<std::string_view>& interpreters() {
  // Matched by exact file name, without a folder. The views point at string literals, which live
  // as long as the program.
  static const std::set<std::string_view> names = {
      "sh",   "bash", "zsh",  "fish", "dash", "ksh",       "csh", "tcsh", "python", "python3", "node",
      "deno", "bun",  "ruby", "perl", "php",  "osascript", "env", "lua",  "tclsh",  "swift",   "sudo"};
  return names;
}

}  // namespace

std::vector<std::string> PluginManifest::readRoots() const { return resolvedEach(access ? &access->read : nullptr); }

std::vector<std::string> PluginManifest::copiedFiles() const {
  // `files` is optional within `access`, so both must be present before its address is taken.
  return resolvedEach(access && access->files ? &*access->files : nullptr);
}

bool PluginManifest::providesItems() const {
  if (!provides) return false;
  // A kind that leaves `answers` out counts as providing items; only an explicit true excludes it.
  // An empty list gives false.
  return std::any_of(provides->begin(), provides->end(),
                     [](const ProvidedKind& provided) { return !provided.answers.value_or(false); });
}

// The query's modifier comes first, then those of the actions in declared order; equal ones are
// not merged.
std::vector<std::string> PluginManifest::modifiers() const {
  std::vector<std::string> result;
  if (query) result.push_back(query->modifier);
  if (!actions) return result;
  for (const Action& action : *actions) {
    if (action.modifier) result.push_back(*action.modifier);
  }
  return result;
}

// An entry "*" matches every kind, other entries must equal `kind` exactly, and an absent list
// matches nothing.
bool PluginManifest::reads(std::string_view kind) const {
  if (!access || !access->items) return false;
  return std::any_of(access->items->begin(), access->items->end(),
                     [&](const std::string& entry) { return entry == "*" || entry == kind; });
}

std::vector<std::string> PluginManifest::launchWarnings() const {
  std::vector<std::string> warnings;
  if (!access || !access->launch) return warnings;
  for (const Launch& launch : *access->launch) {
    const std::string program = platform::paths::lastPathComponent(launch.command);
    // The set holds exact names, so versioned ones such as "python3.12" are folded to "python"
    // first; no other interpreter is folded this way. `word` may be a view into `program`, which
    // has to stay alive beside it.
    const std::string_view word = program.starts_with("python") ? std::string_view("python") : program;
    if (!interpreters().contains(word)) continue;
    // The warning shows the real file name, "python3.12", and not the folded word.
    warnings.push_back(platform::localization::localized(
        "{0} runs {1}, which can run any code the plugin sends it",
        "Install warning: a program the plugin starts (its title) is a shell or interpreter (its file name)",
        {launch.title, program}));
  }
  return warnings;
}

// A plug-in without a declared badge shows its name as the badge text.
PluginManifest::Badge PluginManifest::shownBadge() const {
  if (badge) return *badge;
  return Badge{.text = name};
}

}  // namespace sorvenix::host
