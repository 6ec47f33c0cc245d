// The update side of the plug-in host: which installed plug-ins have a
// newer release (offers), the plug-in catalog, and checked downloads that
// turn a release into an InstallCandidate. The host object holds one
// PluginUpdates over itself (InstallHost) and its PluginInstaller.
//
// A release is offered only when it is newer than the installed version
// (dotted parts compared as numbers: 1.2 equals 1.2.0, 1.2.9 is before
// 1.10) and fits the host. A catalog entry for a plug-in decides alone; a
// plug-in without one is checked against its own https updateURL. Feeds
// are read with at most 64 KiB, the catalog with at most 1 MiB, both over
// https only; catalog entries whose url is not https are dropped.
//
// A download is trusted only as far as it is proven: https only; written
// into "<directory>/.incoming/<UUID>.sorplugin" with at most the feed's
// `size` bytes (else 512 MiB); its SHA-256 must be the feed's; it is
// unpacked and inspected as a local archive (PluginInstaller::inspect);
// its id and version (as text) must be the feed's; and it must be signed by
// a known developer. The digest comes from the same server as the archive
// and proves nothing about who made it, so the signer is what counts:
//   - a catalog download must carry `catalogTeam`; with no catalogTeam set
//     it is refused (nobody could be the right signer);
//   - an update must be signed by the installed plug-in's team; an
//     installed plug-in without a team (signed ad hoc) cannot be updated
//     over the network at all.
// These refusals come before any byte is downloaded. The downloaded file
// is removed on every way out; a candidate is returned only when every
// check passed, and its staging folder is then the caller's until
// install or discard.
//
// Threads: `updatesLock` (lock_) guards the offers, the stored catalog,
// catalogURL, catalogTeam and onUpdatesChange; it is never held while the
// network is used, a line is logged, the host is asked or onUpdatesChange
// runs (on the calling thread). Every operation blocks its caller and may
// not run on the host's state queue. Several downloads may run at once.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/Packaging/InstallHost.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/Packaging/PluginUpdateFetcher.hpp"
#include "plugin-host/Packaging/UpdateRecords.hpp"

namespace sorvenix::host {

class PluginUpdates {
 public:
  using Offers = std::map<std::string, PluginUpdate>;

  // The download limit of an archive whose feed gives no size.
  static constexpr std::int64_t maxArchiveBytes = std::int64_t{512} << 20;

  // Requires: `host` and `installer` outlive this object.
  PluginUpdates(InstallHost& host, PluginInstaller& installer) : host_(host), installer_(installer) {}

  void setCatalogURL(std::optional<std::string> url);
  std::optional<std::string> catalogURL() const;
  // The signing team every catalog download must carry.
  void setCatalogTeam(std::optional<std::string> team);
  std::optional<std::string> catalogTeam() const;
  void setOnUpdatesChange(std::function<void()> callback);

  // Installed plug-ins, in host order, not built in, with an updateURL.
  std::vector<InstalledPlugin> updatablePlugins();
  // A copy of the offers.
  Offers availableUpdates() const;
  // The stored catalog's entries that are not installed and fit the host,
  // in catalog order, translated into the host's language.
  std::vector<PluginCatalog::Entry> availablePlugins();

  // Reads the catalog (when catalogURL is set) and the feeds, updates the
  // offers and returns them. Never throws: failures are logged, a failed
  // catalog read keeps the stored catalog, a failed feed keeps the plug-in's
  // earlier offer. Calls onUpdatesChange when the offers or the stored
  // catalog changed.
  Offers checkForUpdates(PluginUpdateFetcher& fetcher);

  // Drops the plug-in's offer; onUpdatesChange when there was one.
  void updateInstalled(const std::string& id);

  // Checked downloads (see above). `progress` reports the download only.
  InstallCandidate fetchUpdate(const PluginUpdate& update, PluginUpdateFetcher& fetcher,
                               const PluginUpdateFetcher::Progress& progress = {});
  InstallCandidate fetchPlugin(const PluginCatalog::Entry& entry, PluginUpdateFetcher& fetcher,
                               const PluginUpdateFetcher::Progress& progress = {});

  // Whether installing the candidate needs the user's consent
  // (AccessConsent.hpp), against the installed plug-in of its id.
  bool needsConsent(const InstallCandidate& candidate);

 private:
  std::vector<PluginCatalog::Entry> readCatalog(const std::string& url, PluginUpdateFetcher& fetcher);
  std::optional<PluginUpdate> latest(const InstalledPlugin& plugin, PluginUpdateFetcher& fetcher);
  std::optional<PluginUpdate> offer(const PluginUpdateFeed& feed, const InstalledPlugin& plugin, bool fromCatalog);
  InstallCandidate fetch(const PluginUpdateFeed& feed, const std::optional<std::string>& team,
                         PluginUpdateFetcher& fetcher, const PluginUpdateFetcher::Progress& progress);
  void changed();

  InstallHost& host_;
  PluginInstaller& installer_;

  mutable std::mutex lock_;  // updatesLock
  // Guarded by lock_:
  Offers updates_;
  std::vector<PluginCatalog::Entry> catalog_;
  std::optional<std::string> catalogURL_;
  std::optional<std::string> catalogTeam_;
  std::function<void()> onUpdatesChange_;
};

// The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits,
// read in pieces of 1 MiB, so memory does not grow with the file. Throws
// std::filesystem::filesystem_error when it cannot be read.
std::string fileSHA256(const std::string& path);

}  // namespace sorvenix::host
