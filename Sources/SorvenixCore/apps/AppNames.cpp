/*
 * Collects what the index needs to know of an application: its names from the file name and
 * desktop entry, its real path and its modification time. It also tells which known applications
 * are running, by resolving the running files and looking the real paths up in a map.
 */
#include "SorvenixCore/apps/AppNames.hpp"

#include "Platform/Apps/DesktopEntry.hpp"
#include "Platform/Apps/Languages.hpp"
#include "Platform/Apps/RunningApps.hpp"
#include "Platform/Text/WhiteSpace.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace sorvenix::core {
namespace {

constexpr std::string_view suffix = ".desktop";

// Adds a candidate name: trimmed, without the suffix, not empty, once.
void add(std::vector<std::string>& names, std::string_view candidate) {
  // Trimming comes first so that trailing blanks do not hide the suffix: "Foo.desktop " becomes
  // "Foo". A bare ".desktop" ends up empty and is dropped.
  std::string_view name = platform::text::trimmingBlanks(candidate);
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
  names.emplace_back(name);
}

void addIfAny(std::vector<std::string>& names, const std::optional<std::string>& candidate) {
  if (candidate) add(names, std::string_view(*candidate));
}

std::string resolvedPath(const std::string& path) {
  // With a null buffer realpath allocates the result, which free must release. A path that cannot
  // be resolved, such as a missing file, is kept as given.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

std::string_view fileName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so "/a/b/" gives "b"; "/" alone gives an empty name, which
  // add() drops.
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

AppNames::Read AppNames::read(const std::string& path) { return read(path, languages()); }

AppNames::Read AppNames::read(const std::string& path, const std::vector<std::string>& languages) {
  Read result;
  result.resolved = resolvedPath(path);
  add(result.names, fileName(path));
  // The file name is already in the list, so an entry that cannot be read still leaves that name.
  // Repeats keep their first place, ahead of the localized names.
  if (auto entry = platform::apps::readDesktopEntry(path)) {
    add(result.names, entry->name);
    add(result.names, entry->genericName);
    for (const auto& language : languages) {
      addIfAny(result.names, entry->localizedName(language));
      addIfAny(result.names, entry->localizedGenericName(language));
    }
  }
  result.modified = modified(path);
  return result;
}

// Asked for once per process; a language change after the first call is not seen.
const std::vector<std::string>& AppNames::languages() {
  static const std::vector<std::string> languages = platform::apps::userLanguages();
  return languages;
}

std::optional<AppNames::Date> AppNames::modified(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a linked entry reports the time of the link itself.
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                         std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

std::unordered_set<std::string> AppNames::running(const std::unordered_map<std::string, std::string>& byBundle,
                                                  ResolvedCache& resolved) {
  // Reading every process costs milliseconds on each search.
  if (byBundle.empty()) return {};
  return running(byBundle, resolved, platform::apps::runningApplications());
}

// The keys of byBundle must be resolved paths, because the lookup uses the real path of each
// running file. The cache is replaced without a lock, so calls sharing one must not overlap.
std::unordered_set<std::string> AppNames::running(const std::unordered_map<std::string, std::string>& byBundle,
                                                  ResolvedCache& resolved,
                                                  const std::vector<std::string>& runningFiles) {
  std::unordered_set<std::string> result;
  ResolvedCache fresh;
  for (const auto& file : runningFiles) {
    auto cached = resolved.find(file);
    // A cached path is reused without touching the disk; a file listed twice keeps its first
    // entry.
    const std::string& path =
        fresh.emplace(file, cached != resolved.end() ? cached->second : resolvedPath(file)).first->second;
    if (auto app = byBundle.find(path); app != byBundle.end()) result.insert(app->second);
  }
  // Only files of this call are carried over, so the cache does not grow with programs that have
  // ended.
  resolved = std::move(fresh);
  return result;
}

}  // namespace sorvenix::core
