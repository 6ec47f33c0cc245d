// Installed applications of an index: their places, the cache (InstalledApps),
// their paths, their aliases and keys.

#include <algorithm>
#include <cassert>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

bool isListed(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The name without the suffix when it ends in it (ASCII letters in either
// case) and is longer. Requires: suffix in lower case.
std::string_view withoutSuffix(std::string_view name, std::string_view suffix) {
  return endsInLoweredASCII(name, suffix) ? name.substr(0, name.size() - suffix.size()) : name;
}

}  // namespace

// Resolves the configured strings to entry ids. A string the lookup does not find is skipped, and
// the ids keep the order of the settings.
AppPlaces FileIndex::appPlaces() {
  lock.assertHeld();
  AppPlaces places;
  const auto dirs = lookupDirs(appLocations);
  for (const std::string& location : appLocations) {
    // Duplicates are judged by id, not by text, so two strings that resolve to one entry add it
    // once, at the first one's position.
    if (auto it = dirs.find(location); it != dirs.end() && !isListed(places.folders, it->second)) {
      places.folders.push_back(it->second);
    }
  }
  const auto paths = lookupPaths(appExtras);
  for (const std::string& extra : appExtras) {
    if (auto it = paths.find(extra); it != paths.end() && !isListed(places.extras, it->second)) {
      places.extras.push_back(it->second);
    }
  }
  places.suffix = loweredASCII(appSuffix);
  return places;
}

// Brings the cache up to date under the exclusive hold; the const overload below only reads what
// this left there.
const AppCache& FileIndex::installedApps() {
  lock.assertHeld();
  return apps.update(makeEntryView(), {appLocations, appExtras, appSuffix}, [this] { return appPlaces(); });
}

const AppCache& FileIndex::installedApps() const {
  lock.assertReadable();
  assertSearchPrepared();
  return apps.cache();
}

std::vector<std::string> FileIndex::installedAppPaths() {
  lock.assertHeld();
  std::vector<std::string> paths;
  for (const std::int32_t id : installedApps().apps) {
    // The cached list can hold an id that markDeleted has flagged since, because flagging leaves
    // the entry in place until compact().
    if (!(flags[id] & deletedFlag)) paths.push_back(path(id));
  }
  return paths;
}

void FileIndex::setAppAliases(std::unordered_map<std::string, std::vector<std::string>> aliases) {
  lock.assertHeld();
  if (aliases == appAliases) return;
  appAliases = std::move(aliases);
  // makeKeys builds the aliases into the keys, so keys made earlier would still answer to the old
  // ones.
  apps.forgetKeys();
}

const AppKeys& FileIndex::keys(std::int32_t ofApp) {
  lock.assertHeld();
  // compact() renumbers entries and raises layoutVersion; without it, keys stored under an id
  // could be taken for those of another application.
  return apps.keys(ofApp, layoutVersion, [&] { return makeKeys(ofApp); });
}

const AppKeys& FileIndex::keys(std::int32_t ofApp) const {
  lock.assertReadable();
  const AppKeys* made = apps.keysOf(ofApp, layoutVersion);
  assert(made && "application keys not made: the search was not prepared");
  // Static because a reference is returned; with asserts compiled out, missing keys read as this
  // empty set.
  static const AppKeys kNone;
  return made ? *made : kNone;
}

AppKeys FileIndex::makeKeys(std::int32_t ofApp) const {
  const std::string name = platform::text::nfc(nameBytes(ofApp));
  // The stem is a view into name, so name must live until AppKeys is built. With the suffix
  // ".app", "Notes.App" gives "Notes".
  const std::string_view stem = withoutSuffix(name, loweredASCII(appSuffix));
  std::string appPath = path(ofApp);
  // Aliases are found by the full path, and this must come before appPath is moved from below.
  const auto aliases = appAliases.find(appPath);
  const std::span<const std::string> names =
      aliases == appAliases.end() ? std::span<const std::string>() : std::span<const std::string>(aliases->second);
  return AppKeys(std::move(appPath), stem, names);
}

}  // namespace sorvenix::core
