// A hand edit of state.json, taken in through the operations that own its
// keys, so that each change has the effects it has when made through them
// (a switched-off plug-in stops, new settings reach a running one, a secret
// goes into the secret store), and the host's next save keeps it. What
// changed is what the edit changed in the file as the host last read or
// wrote it; the host's own changes since then stay.
#include <set>
#include <utility>

#include "plugin-host/PluginError.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-host/host/PluginRegistry.hpp"

namespace sorvenix::host {
namespace {

using platform::files::FileIdentity;

const std::string editPrefix = "state.json: ";

template <class T>
const T& valueOrEmpty(const std::optional<T>& value) {
  static const T empty{};
  return value ? *value : empty;
}

// The value of `key` in `map`, if any.
template <class Map>
std::optional<typename Map::mapped_type> entryOf(const Map& map, const std::string& key) {
  const auto found = map.find(key);
  return found == map.end() ? std::nullopt : std::optional(found->second);
}

// The keys of both maps, once each.
template <class Map>
std::set<std::string> keysOfEither(const Map& a, const Map& b) {
  std::set<std::string> keys;
  for (const auto& entry : a) keys.insert(entry.first);
  for (const auto& entry : b) keys.insert(entry.first);
  return keys;
}

// The members of either set, once each.
std::set<std::string> membersOfEither(const HostState::Ids& a, const HostState::Ids& b) {
  std::set<std::string> members(a.begin(), a.end());
  members.insert(b.begin(), b.end());
  return members;
}

// The decisions on sharing in `state`: "<provider> <consumer>" → allowed.
std::map<std::string, bool> sharingDecisions(const HostState& state) {
  std::map<std::string, bool> decisions;
  for (const std::string& pair : valueOrEmpty(state.decided)) decisions[pair] = false;
  for (const auto& [provider, consumers] : valueOrEmpty(state.shared)) {
    for (const std::string& consumer : consumers) decisions[provider + " " + consumer] = true;
  }
  return decisions;
}

}  // namespace

std::vector<std::string> PluginRegistry::takeInStateEdit() {
  std::vector<std::string> lines;
  struct Edit {
    HostState before;  // the file as the host last read or wrote it
    HostState after;   // the file now
  };
  const std::optional<Edit> edit = core_.queue.sync([&]() -> std::optional<Edit> {
    const std::optional<FileIdentity> now = FileIdentity::of(core_.statePath());
    if (now == core_.stateFile) return std::nullopt;
    SavedHostState saved = readHostState(core_.directory);
    core_.stateFile = now;
    std::optional<Edit> read;
    if (saved.kind == SavedHostState::Kind::read) {
      read = Edit{std::exchange(core_.stateInFile, saved.state), std::move(saved.state)};
    } else if (saved.kind == SavedHostState::Kind::damaged) {
      keepDamagedState(lines);
    } else {
      core_.stateFile.reset();  // removed: the next save writes it again
      core_.stateInFile = HostState();
    }
    if (!read && core_.stateSaveWaiting) core_.saveState();
    return read;
  });
  if (!edit) return lines;
  const HostState& before = edit->before;
  const HostState& after = edit->after;
  lines.push_back(editPrefix + "edited: taking the changes in");

  // Settings first: a secret value written into the file leaves it with the
  // first save. Only the keys the edit changed change.
  for (const std::string& id : keysOfEither(before.settings, after.settings)) {
    const SettingValues was = valueOrEmpty(entryOf(before.settings, id));
    const SettingValues is = valueOrEmpty(entryOf(after.settings, id));
    if (was == is) continue;
    SettingValues values = core_.queue.sync([&] { return valueOrEmpty(entryOf(core_.state.settings, id)); });
    for (const std::string& key : keysOfEither(was, is)) {
      const std::optional<std::string> value = entryOf(is, key);
      if (value == entryOf(was, key)) continue;
      if (value) {
        values[key] = *value;
      } else {
        values.erase(key);
      }
    }
    setSettings(values, id, true);
  }

  std::set<std::string> installed;
  const HostCore::PluginList list = core_.plugins();
  for (const InstalledPlugin& entry : *list) {
    if (!installed.insert(entry.id()).second) continue;  // the first entry of an id is the one switched
    const bool on = switchedOnIn(after, entry.manifest, entry.builtIn);
    if (on == switchedOnIn(before, entry.manifest, entry.builtIn) || on == entry.enabled) continue;
    if (on && entry.compatibility.kind != PluginManifest::Compatibility::Kind::compatible) {
      lines.push_back(editPrefix + entry.id() + " doesn't fit Sorvenix " + core_.hostVersion + ": it stays off");
      continue;
    }
    setEnabled(entry.id(), on);
  }
  for (const std::string& id : membersOfEither(before.disabled, after.disabled)) {
    if (installed.contains(id) || before.disabled.contains(id) == after.disabled.contains(id)) continue;
    if (after.disabled.contains(id)) {
      setEnabled(id, false);  // recorded for when it is installed
    } else {
      lines.push_back(editPrefix + id + " isn't installed: it stays switched off");
    }
  }

  for (const std::string& id : keysOfEither(valueOrEmpty(before.keywords), valueOrEmpty(after.keywords))) {
    const std::optional<std::string> keyword = entryOf(valueOrEmpty(after.keywords), id);
    if (keyword == entryOf(valueOrEmpty(before.keywords), id)) continue;
    try {
      setKeyword(keyword, id);
    } catch (const PluginError& error) {
      lines.push_back(editPrefix + "the keyword of " + id + " stays: " + error.what());
    }
  }

  const HostState::Ids& offBefore = valueOrEmpty(before.filesOff);
  const HostState::Ids& offAfter = valueOrEmpty(after.filesOff);
  for (const std::string& id : membersOfEither(offBefore, offAfter)) {
    if (offBefore.contains(id) != offAfter.contains(id)) setReadsFiles(id, !offAfter.contains(id));
  }
  const auto& addedBefore = valueOrEmpty(before.addedFolders);
  const auto& addedAfter = valueOrEmpty(after.addedFolders);
  for (const std::string& id : keysOfEither(addedBefore, addedAfter)) {
    const std::vector<std::string> folders = valueOrEmpty(entryOf(addedAfter, id));
    if (folders != valueOrEmpty(entryOf(addedBefore, id))) setAddedFolders(id, folders);
  }

  const std::map<std::string, bool> decidedBefore = sharingDecisions(before);
  const std::map<std::string, bool> decidedAfter = sharingDecisions(after);
  for (const auto& [pair, allowed] : decidedAfter) {
    const std::size_t blank = pair.find(' ');
    if (entryOf(decidedBefore, pair) == allowed || blank == std::string::npos) continue;
    services_.items.setSharing(pair.substr(0, blank), pair.substr(blank + 1), allowed);
  }
  for (const auto& [pair, allowed] : decidedBefore) {
    if (!decidedAfter.contains(pair)) lines.push_back(editPrefix + "the decision on sharing \"" + pair + "\" stays");
  }

  if (valueOrEmpty(before.initialized) != valueOrEmpty(after.initialized) ||
      valueOrEmpty(before.lastRefresh) != valueOrEmpty(after.lastRefresh)) {
    lines.push_back(editPrefix + "\"initialized\" and \"lastRefresh\" are the host's own record: kept");
  }
  core_.queue.sync([this] {
    if (core_.stateSaveWaiting) core_.saveState();
  });
  return lines;
}

}  // namespace sorvenix::host
