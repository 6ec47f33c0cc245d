/*
 * Connects the catalog to the plug-in host: it publishes items and status rows, answers queries
 * and runs the read command. initialize either publishes the cached settings or starts a task that
 * runs read, which reads the bundles, saves a non-empty result and passes it to publish. publish
 * replaces the shared, constant list that queries and itemText use. lock_ guards entries_,
 * lastError_ and reading_, and is not held during bundle reads or calls to the host.
 */
#include "SystemSettings/SettingsPlugin/SettingsPlugin.hpp"

#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/SettingsCache.hpp"
#include "SystemSettings/SettingsCatalog/SettingsCatalog.hpp"
#include "Platform/Localization/Formatted.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"

#include <chrono>

namespace sorvenix::settings {
namespace {

// Counts in the status panel and the command's answer: the user's locale's digits and grouping.
std::string countText(std::size_t count) {
  return platform::localization::groupedInteger(static_cast<std::int64_t>(count));
}

std::string currentSystemKey() { return systemKey(operatingSystemVersion(), systemLanguages()); }

}  // namespace

void SettingsPlugin::initialize(kit::SorvenixHost& host, const kit::StringMap&) {
  const std::vector<std::string> languages = systemLanguages();
  // The host's language counts only when the locale names none. This must be set before publish or
  // the task below runs, as both use language_ without the lock.
  language_ = SettingsCatalog::language(languages.empty() ? host.language() : languages.front()).code;
  if (std::optional<std::vector<Setting>> kept = usableSettings(readCacheFile(cacheFile()), currentSystemKey())) {
    publish(std::move(*kept), host);
    return;
  }
  // The captured pointer keeps the plug-in alive until the read ends. The host is captured by
  // reference and must outlive the task.
  kit::Task<void> reading = kit::startTask([self = shared_from_this(), &host] { self->read(host); });
  std::lock_guard guard(lock_);
  reading_ = std::move(reading);
}

void SettingsPlugin::read(kit::SorvenixHost& host) {
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> languages = systemLanguages();
  std::vector<std::string> alsoIn;
  // Only the first language is passed on, which matches the cache key: it too depends on no other
  // language.
  if (!languages.empty()) alsoIn.push_back(languages.front());
  const std::vector<std::string> folders = SettingsCatalog::defaultFolders();
  std::vector<Setting> settings = SettingsCatalog::read(folders, alsoIn);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  host.log("read " + std::to_string(settings.size()) + " settings in " + std::to_string(milliseconds) + " ms", "info");
  // Only a non-empty result is saved and clears the error. After an empty one the cache file is
  // left as it was, but the empty list is still published.
  if (!settings.empty()) {
    {
      std::lock_guard guard(lock_);
      lastError_.reset();
    }
    // Kept gets a copy, as publish needs the list afterwards. The outcome of the write is not
    // checked, and the settings are published either way.
    writeCacheFile(cacheFile(), Kept{currentSystemKey(), settings});
  } else {
    // Where the bundles were never copied, as on most machines here: a
    // normal condition, said with where they were looked for.
    std::string where;
    for (const std::string& folder : folders) where += (where.empty() ? "" : ", ") + folder;
    std::lock_guard guard(lock_);
    lastError_ = kit::L("No System Settings panes: no extension bundles (*.appex) in %@", where);
  }
  // Both branches have released lock_ by now, which is necessary because publish takes it again.
  publish(std::move(settings), host);
}

void SettingsPlugin::publish(std::vector<Setting> settings, kit::SorvenixHost& host) {
  // Built before the lock is taken. A query that still holds the previous list keeps it alive and
  // finishes on it.
  auto published = std::make_shared<const std::vector<SearchEntry>>(publishedEntries(std::move(settings), language_));
  std::vector<kit::Item> items;
  items.reserve(published->size());
  std::size_t panes = 0;
  for (const SearchEntry& entry : *published) {
    const Setting& setting = entry.setting;
    if (setting.level == Setting::Level::pane) ++panes;
    // The modified field carries the level: 3.0 for a pane, 2.0 for a section, 1.0 for a setting
    // and 0.0 for a label.
    items.push_back(kit::Item{.id = setting.id,
                              .kind = "setting",
                              .title = entry.title,
                              .subtitle = setting.paneName(language_),
                              .modified = 3.0 - rawValue(setting.level),
                              .url = setting.url});
  }
  std::optional<std::string> lastError;
  {
    // The new list is in place before the items are sent, so itemText can already find any id the
    // host learns from them. The error is copied so that the host is called without the lock.
    std::lock_guard guard(lock_);
    entries_ = published;
    lastError = lastError_;
  }
  host.items(items, {}, true);
  std::vector<kit::StatusItem> rows = {{kit::L("Settings"), countText(published->size()), std::nullopt},
                                       {kit::L("Panes"), countText(panes), std::nullopt}};
  if (lastError) rows.push_back({kit::L("Last read"), *lastError, std::nullopt});
  host.status(rows, {});
}

// Hands out a shared pointer. Callers must keep it while they use the entries, since a later
// publish drops the plug-in's own reference.
SettingsPlugin::Entries SettingsPlugin::entries() const {
  std::lock_guard guard(lock_);
  return entries_;
}

std::vector<kit::ResultItem> SettingsPlugin::query(const std::string& text, std::int64_t limit,
                                                   kit::SorvenixHost& host) {
  return queryResultAuto(text, limit, false, host).items;
}

kit::QueryResult SettingsPlugin::queryResult(const std::string& text, std::int64_t limit, kit::SorvenixHost& host) {
  // Passing false lifts the two-character minimum and the cap of 8 that apply to automatic
  // queries.
  return queryResultAuto(text, limit, false, host);
}

kit::QueryResult SettingsPlugin::queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto,
                                                 kit::SorvenixHost&) {
  // The handle is copied under the lock but waited for outside it. The read takes lock_ itself, so
  // waiting while holding it would deadlock.
  std::optional<kit::Task<void>> reading;
  {
    std::lock_guard guard(lock_);
    reading = reading_;
  }
  if (reading) reading->value();  // the start-up read cannot fail
  const std::optional<std::vector<std::string>> ids = rankedMatches(*entries(), text, limit, isAuto);
  // A refused query returns a default result. An empty list of matches is a real answer and does
  // get a cache time.
  if (!ids) return {};
  kit::QueryResult result;
  result.cacheSeconds = cacheSeconds();
  result.items.reserve(ids->size());
  for (const std::string& id : *ids) result.items.push_back({.path = kit::ItemAddress::make(pluginId, id)});
  return result;
}

std::optional<std::string> SettingsPlugin::runCommand(const std::string& command, kit::SorvenixHost& host) {
  if (command != "read") throw kit::RPCError::methodNotFound("command " + command);
  // The read finishes within this call. The count in the answer is of published entries and can be
  // lower than the number read logs, because untitled and repeated settings are left out.
  read(host);
  return kit::L("%@ settings.", countText(entries()->size()));
}

// Gives up to three parts on separate lines: title, pane name and keywords, for example "Volume",
// "Sound" and "loud". An unknown id throws.
std::string SettingsPlugin::itemText(const std::string& item, kit::SorvenixHost&) {
  const Entries all = entries();
  for (const SearchEntry& entry : *all) {
    if (entry.setting.id != item) continue;
    std::string text = entry.title;
    if (const std::optional<std::string> pane = entry.setting.paneName(language_)) text += "\n" + *pane;
    const Texts& keywords = entry.setting.keywords;
    // Keywords fall back to English and are left out when neither language has them.
    auto found = keywords.find(language_);
    if (found == keywords.end()) found = keywords.find("en");
    if (found != keywords.end()) text += "\n" + found->second;
    return text;
  }
  throw kit::RPCError::invalidParams("no setting " + item);
}

}  // namespace sorvenix::settings
