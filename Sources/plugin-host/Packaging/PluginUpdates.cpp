/*
 * Works out which installed plug-ins have a newer release on offer. checkForUpdates reads the
 * catalog, then judges a plug-in by its catalog entry or, without one, by the feed that latest
 * fetches; both routes end in offer, which compares versions and host bounds. Results are gathered
 * without the lock and merged into the shared offers in one locked step, and changed then runs the
 * callback. The accessors hand out copies, so callers hold snapshots that a later check does not
 * alter.
 */
#include "plugin-host/Packaging/PluginUpdates.hpp"

#include <algorithm>
#include <unordered_set>

#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/support/ReleaseNotes.hpp"
#include "plugin-host/BundleFiles.hpp"
#include "plugin-host/Packaging/AccessConsent.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::host {
namespace {

using platform::localization::localized;

std::string textOf(const std::exception& error) { return error.what(); }

// The document at `url` decoded as T; a failure names the address and the
// decoder's description (not localised: it speaks of the document's keys).
template <class T>
T decodeDocument(const std::string& url, const std::string& bytes) {
  // Text that is no JSON fails here; JSON of the wrong shape fails in decode below. Both become a
  // PluginError that starts with the address.
  const std::optional<boost::json::value> json = kit::parseJSON(bytes);
  if (!json) throw PluginError::invalid(url + ": " + std::string(notJSON));
  try {
    return kit::decode<T>(*json);
  } catch (const kit::RPCError& error) {
    throw PluginError::invalid(url + ": " + decodingProblem(error));
  }
}

// Meant for a fit that is not compatible, as any kind but needsNewer prints as needsOlder. A
// needsNewer fit with bound 2.0 gives needsNewer("2.0").
std::string verdict(const PluginManifest::Compatibility& fit) {
  const char* name = fit.kind == PluginManifest::Compatibility::Kind::needsNewer ? "needsNewer" : "needsOlder";
  return std::string(name) + "(\"" + fit.bound + "\")";
}

}  // namespace

void PluginUpdates::setCatalogURL(std::optional<std::string> url) {
  std::lock_guard guard(lock_);
  catalogURL_ = std::move(url);
}

std::optional<std::string> PluginUpdates::catalogURL() const {
  std::lock_guard guard(lock_);
  return catalogURL_;
}

void PluginUpdates::setCatalogTeam(std::optional<std::string> team) {
  std::lock_guard guard(lock_);
  catalogTeam_ = std::move(team);
}

std::optional<std::string> PluginUpdates::catalogTeam() const {
  std::lock_guard guard(lock_);
  return catalogTeam_;
}

void PluginUpdates::setOnUpdatesChange(std::function<void()> callback) {
  std::lock_guard guard(lock_);
  onUpdatesChange_ = std::move(callback);
}

// Call without lock_ held. The callback is copied under the lock and run outside it, because the
// mutex is not recursive and a callback that calls availableUpdates would otherwise deadlock.
void PluginUpdates::changed() {
  std::function<void()> callback;
  {
    std::lock_guard guard(lock_);
    callback = onUpdatesChange_;
  }
  if (callback) callback();
}

std::vector<InstalledPlugin> PluginUpdates::updatablePlugins() {
  std::vector<InstalledPlugin> plugins = host_.installed();
  // Only the presence of an address counts here; latest is what turns down one that is not https.
  std::erase_if(plugins, [](const InstalledPlugin& plugin) { return plugin.builtIn || !plugin.manifest.updateURL; });
  return plugins;
}

PluginUpdates::Offers PluginUpdates::availableUpdates() const {
  std::lock_guard guard(lock_);
  return updates_;
}

std::vector<PluginCatalog::Entry> PluginUpdates::availablePlugins() {
  std::unordered_set<std::string> installed;
  for (const InstalledPlugin& plugin : host_.installed()) installed.insert(plugin.manifest.id);
  std::vector<PluginCatalog::Entry> catalog;
  {
    std::lock_guard guard(lock_);
    catalog = catalog_;
  }
  const std::string hostVersion = host_.hostVersion();
  const std::string language = host_.language();
  std::vector<PluginCatalog::Entry> available;
  for (const PluginCatalog::Entry& entry : catalog) {
    if (installed.contains(entry.id)) continue;
    if (PluginManifest::compatibility(hostVersion, entry.minimumHost, entry.maximumHost).kind !=
        PluginManifest::Compatibility::Kind::compatible) {
      continue;
    }
    available.push_back(entry.translated(language));
  }
  return available;
}

std::optional<PluginUpdate> PluginUpdates::offer(const PluginUpdateFeed& feed, const InstalledPlugin& plugin,
                                                 bool fromCatalog) {
  // An equal version is no offer either: installed 1.2 against a feed's 1.2.0 stops here, without
  // a log line.
  if (!core::ReleaseNotes::isVersion(plugin.manifest.version, feed.version)) return std::nullopt;
  const std::string hostVersion = host_.hostVersion();
  const PluginManifest::Compatibility fit =
      PluginManifest::compatibility(hostVersion, feed.minimumHost, feed.maximumHost);
  if (fit.kind == PluginManifest::Compatibility::Kind::compatible) {
    return PluginUpdate{plugin.manifest.id, plugin.manifest.version, feed, fromCatalog};
  }
  host_.log(plugin.manifest.id + " " + feed.version + " doesn't fit Sorvenix " + hostVersion + " (" + verdict(fit) +
            "): not offered");
  return std::nullopt;
}

std::optional<PluginUpdate> PluginUpdates::latest(const InstalledPlugin& plugin, PluginUpdateFetcher& fetcher) {
  const std::optional<std::string>& address = plugin.manifest.updateURL;
  // Returning nothing, unlike throwing, counts as an answer: checkForUpdates then erases an
  // earlier offer.
  if (!address || !isHTTPS(*address)) return std::nullopt;
  const PluginUpdateFeed feed = decodeDocument<PluginUpdateFeed>(*address, fetcher.data(*address, maxFeedBytes));
  // Without this check, another plug-in's release could be offered under this plug-in's id.
  if (feed.id != plugin.manifest.id) {
    throw PluginError::invalid(localized("{0} is about {1}, not {2}",
                                         "Update check: a plugin's update address (the address, the plugin it "
                                         "describes, the plugin asking)",
                                         {*address, feed.id, plugin.manifest.id}));
  }
  // offer does not look at the download address, so it is checked here for feeds and in
  // readCatalog for catalog entries.
  if (!isHTTPS(feed.url)) {
    throw PluginError::invalid(localized("{0}: the download must be over https",
                                         "Update check: a plugin's update address offers an insecure download",
                                         {*address}));
  }
  return offer(feed, plugin, false);
}

std::vector<PluginCatalog::Entry> PluginUpdates::readCatalog(const std::string& url, PluginUpdateFetcher& fetcher) {
  if (!isHTTPS(url)) throw PluginError::invalid(url + ": not https");
  std::vector<PluginCatalog::Entry> entries =
      decodeDocument<PluginCatalog>(url, fetcher.data(url, maxCatalogBytes)).plugins;
  // A plug-in whose entry is dropped here counts as not in the catalog, so its own updateURL is
  // asked instead.
  std::erase_if(entries, [](const PluginCatalog::Entry& entry) { return !isHTTPS(entry.url); });
  return entries;
}

PluginUpdates::Offers PluginUpdates::checkForUpdates(PluginUpdateFetcher& fetcher) {
  const std::optional<std::string> url = catalogURL();
  // Stays empty when no address is set or the read fails. A catalog read with no entries is a
  // value, and replaces the stored one.
  std::optional<std::vector<PluginCatalog::Entry>> read;
  if (url) {
    try {
      read = readCatalog(*url, fetcher);
    } catch (const std::exception& error) {
      host_.log("the plugin catalog couldn't be read: " + textOf(error));
    }
  }
  std::vector<PluginCatalog::Entry> consulted;
  if (read) {
    consulted = *read;
  } else {
    std::lock_guard guard(lock_);
    consulted = catalog_;
  }
  // Points into consulted, which must stay unchanged while the index is in use.
  std::map<std::string, const PluginCatalog::Entry*> index;
  for (const PluginCatalog::Entry& entry : consulted) index.emplace(entry.id, &entry);  // the first one wins

  // Three outcomes per id: an offer replaces the stored one, nullopt erases it, and a missing key,
  // as after a failed feed, leaves it alone.
  std::map<std::string, std::optional<PluginUpdate>> results;
  for (const InstalledPlugin& plugin : host_.installed()) {
    if (plugin.builtIn) continue;
    const std::string& id = plugin.manifest.id;
    // An entry that yields no offer still settles the matter; the plug-in's own feed is not tried.
    if (const auto entry = index.find(id); entry != index.end()) {
      results[id] = offer(entry->second->feed(), plugin, true);
    } else if (plugin.manifest.updateURL) {
      try {
        results[id] = latest(plugin, fetcher);
      } catch (const std::exception& error) {
        host_.log("update check of " + id + " failed: " + textOf(error));
      }
    }
  }

  // The list is asked for again because a plug-in may have been uninstalled while the network was
  // in use.
  std::unordered_set<std::string> installed;
  for (const InstalledPlugin& plugin : host_.installed()) installed.insert(plugin.manifest.id);
  bool different = false;
  {
    std::lock_guard guard(lock_);
    // Copies from before the merge, so that a check that ends with equal contents does not run the
    // callback.
    const Offers before = updates_;
    const std::vector<PluginCatalog::Entry> catalogBefore = catalog_;
    if (read) catalog_ = *read;
    for (const auto& [id, result] : results) {
      if (result) {
        updates_.insert_or_assign(id, *result);
      } else {
        updates_.erase(id);
      }
    }
    // Removes offers left over from plug-ins that are gone, including one just merged.
    std::erase_if(updates_, [&](const auto& offer) { return !installed.contains(offer.first); });
    different = updates_ != before || catalog_ != catalogBefore;
  }
  // Runs after the lock's scope has ended, since changed takes the same lock.
  if (different) changed();
  return availableUpdates();
}

void PluginUpdates::updateInstalled(const std::string& id) {
  bool removed = false;
  {
    std::lock_guard guard(lock_);
    // erase returns 0 for an id without an offer, and the callback then stays silent.
    removed = updates_.erase(id) > 0;
  }
  if (removed) changed();
}

}  // namespace sorvenix::host
