/*
 * Decides whether a plug-in's access declaration asks for more than an earlier one. needsConsent
 * settles a first install itself and leaves updates to asksMore, which compares switches, then
 * string lists, then launch entries, and stops at the first addition. Absent parts count as off or
 * empty on both sides.
 */
#include "plugin-host/Packaging/AccessConsent.hpp"

#include <algorithm>
#include <tuple>

namespace sorvenix::host {
namespace {

using Strings = std::optional<std::vector<std::string>>;

// For {a, b} against {b, c} the answer is true because of a; the loss of c does not matter.
// Without an older list, any entry is an addition.
bool addsEntries(const Strings& newer, const Strings& older) {
  if (!newer) return false;
  return std::any_of(newer->begin(), newer->end(), [&](const std::string& entry) {
    return !older || std::find(older->begin(), older->end(), entry) == older->end();
  });
}

bool turnsOn(const std::optional<bool>& newer, const std::optional<bool>& older) {
  return newer.value_or(false) && !older.value_or(false);
}

// Byte for byte: a program path that differs in any byte is another program.
bool sameLaunch(const PluginManifest::Launch& a, const PluginManifest::Launch& b) {
  return std::tie(a.id, a.title, a.command, a.args, a.requiredProgram) ==
         std::tie(b.id, b.title, b.command, b.args, b.requiredProgram);
}

}  // namespace

bool asksMore(const PluginManifest::Access& access, const std::optional<PluginManifest::Access>& than) {
  const PluginManifest::Access old = than.value_or(PluginManifest::Access{});
  if (turnsOn(access.network, old.network) || turnsOn(access.text, old.text)) return true;
  if (addsEntries(access.read, old.read) || addsEntries(access.items, old.items) ||
      addsEntries(access.personal, old.personal) || addsEntries(access.automate, old.automate) ||
      addsEntries(access.files, old.files)) {
    return true;
  }
  if (!access.launch) return false;
  // Each launch is looked for in the whole old list, so a new order asks nothing, while a changed
  // argument under the same id does.
  const std::vector<PluginManifest::Launch> oldLaunches = old.launch.value_or(std::vector<PluginManifest::Launch>{});
  return std::any_of(access.launch->begin(), access.launch->end(), [&](const PluginManifest::Launch& launch) {
    return std::none_of(oldLaunches.begin(), oldLaunches.end(),
                        [&](const PluginManifest::Launch& old) { return sameLaunch(launch, old); });
  });
}

bool needsConsent(const PluginManifest& candidate, const std::optional<PluginManifest>& installed) {
  if (!installed) return true;
  return asksMore(candidate.access.value_or(PluginManifest::Access{}), installed->access);
}

}  // namespace sorvenix::host
