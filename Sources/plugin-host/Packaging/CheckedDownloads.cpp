// PluginUpdates' checked downloads: fetchUpdate, fetchPlugin, needsConsent.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"
#include "plugin-host/Packaging/AccessConsent.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginSignature.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::localization::localized;

std::string lowercased(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Moves the match out of the list that installed() returned by value; nullopt when no plug-in has
// the id.
std::optional<InstalledPlugin> installedPlugin(InstallHost& host, const std::string& id) {
  for (InstalledPlugin& plugin : host.installed()) {
    if (plugin.manifest.id == id) return std::move(plugin);
  }
  return std::nullopt;
}

[[noreturn]] void notFromTheCatalogTeam() {
  throw PluginError::invalid(localized("the download isn't signed by the makers of Sorvenix",
                                       "Downloading a plugin: its signer is not the plugin catalog's"));
}

}  // namespace

// O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. Failures
// throw, so a caller never compares against a missing digest.
std::string fileSHA256(const std::string& path) {
  platform::files::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) throw fs::filesystem_error("open", path, std::error_code(errno, std::generic_category()));
  const std::optional<std::string> digest = platform::security::sha256OfFile(fd.get());
  if (!digest) throw fs::filesystem_error("read", path, std::error_code(errno, std::generic_category()));
  return platform::security::hexText(*digest);
}

// The shared path of fetchPlugin and fetchUpdate: download, check the digest, inspect, then
// compare id, version and signer with what was promised. An absent `team` skips the signer test
// and leaves the signer to the caller. The returned candidate is still staged, so the caller must
// install or discard it.
InstallCandidate PluginUpdates::fetch(const PluginUpdateFeed& feed, const std::optional<std::string>& team,
                                      PluginUpdateFetcher& fetcher, const PluginUpdateFetcher::Progress& progress) {
  if (!isHTTPS(feed.url)) {
    throw PluginError::invalid(
        localized("{0} can't be downloaded", "Downloading a plugin (its id): its address is not https", {feed.id}));
  }
  const std::string incoming = installer_.incoming();
  fs::create_directories(incoming);
  // The random name keeps downloads that run at the same time from writing to one file.
  const std::string download = incoming + "/" + platform::randomUUID() + ".sorplugin";
  // Deletes the downloaded archive however this function is left, on success too, since the
  // candidate has its own unpacked copy. It is set up before the transfer so that a failed one is
  // covered, and it holds a reference, so `download` must be declared before it.
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  } remove{download};
  // The feed's size can only lower the cap: a missing or larger one gives maxArchiveBytes, a
  // negative one 0.
  const std::int64_t limit = std::clamp<std::int64_t>(feed.size.value_or(maxArchiveBytes), 0, maxArchiveBytes);
  fetcher.download(feed.url, download, limit, progress);

  // Must come before inspect, so that an archive with other bytes than the published ones is never
  // unpacked. The published digest may be written in capitals.
  if (fileSHA256(download) != lowercased(feed.sha256)) {
    throw PluginError::invalid(localized(
        "the download isn't the file its update address describes (it was changed on the way, or published wrongly)",
        "Downloading a plugin: the file's SHA-256 digest differs from the published one"));
  }
  InstallCandidate candidate = installer_.inspect(download);
  // InstallCandidate has no destructor that clears its staging folder, so a refusal from here on
  // has to discard it before the error goes on.
  try {
    if (candidate.manifest.id != feed.id) {
      throw PluginError::invalid(localized("the download is {0}, not {1}",
                                           "Downloading a plugin: the archive holds another plugin (its id, the "
                                           "expected id)",
                                           {candidate.manifest.id, feed.id}));
    }
    if (candidate.manifest.version != feed.version) {
      throw PluginError::invalid(localized("the download is version {0}, not {1}",
                                           "Downloading a plugin: the archive holds another version (its version, "
                                           "the expected version)",
                                           {candidate.manifest.version, feed.version}));
    }
    // An absent teamId also differs from a present `team`, so a download without a team is refused
    // too.
    if (team && candidate.signature.teamId != team) notFromTheCatalogTeam();
  } catch (...) {
    installer_.discard(candidate);
    throw;
  }
  return candidate;
}

InstallCandidate PluginUpdates::fetchPlugin(const PluginCatalog::Entry& entry, PluginUpdateFetcher& fetcher,
                                            const PluginUpdateFetcher::Progress& progress) {
  const std::optional<std::string> team = catalogTeam();
  // Without a team to hold it to, a catalog download could be anyone's code.
  if (!team) notFromTheCatalogTeam();
  return fetch(entry.feed(), team, fetcher, progress);
}

InstallCandidate PluginUpdates::fetchUpdate(const PluginUpdate& update, PluginUpdateFetcher& fetcher,
                                            const PluginUpdateFetcher::Progress& progress) {
  const std::optional<InstalledPlugin> installed = installedPlugin(host_, update.pluginId);
  if (!installed || installed->builtIn) {
    throw PluginError::invalid(localized("{0} can't be updated",
                                         "Updating a plugin (its id) that is not installed or comes with Sorvenix",
                                         {update.pluginId}));
  }
  // Checked before anything is downloaded: without the installed plug-in's
  // team there is nobody to hold the update's signer to, and whoever serves
  // the update address could ship any program.
  const platform::security::SignatureReport current = inspectSignature(installed->executable());
  if (!current.teamId) {
    throw PluginError::invalid(localized("{0} has no developer signature, so it can't be updated over the network",
                                         "Updating a plugin (its id) that was signed ad hoc", {update.pluginId}));
  }
  // An update from the catalog must match the catalog's team as well as the installed plug-in's.
  // For other updates this stays empty, and fetch skips its signer test.
  std::optional<std::string> catalogSigner;
  if (update.fromCatalog) {
    catalogSigner = catalogTeam();
    if (!catalogSigner) notFromTheCatalogTeam();
  }
  // Inspection holds the download to the installed plug-in's developer
  // already; this holds it to the one read before the download.
  InstallCandidate candidate = fetch(update.feed, catalogSigner, fetcher, progress);
  // fetch guards the candidate only until it returns, so a refusal here has to discard it again.
  try {
    requireSameDeveloper(*current.teamId, candidate.signature.teamId);
  } catch (...) {
    installer_.discard(candidate);
    throw;
  }
  return candidate;
}

bool PluginUpdates::needsConsent(const InstallCandidate& candidate) {
  // Looked up by the candidate's own id; when that id is not installed, nullopt is passed on and
  // consent is needed.
  const std::optional<InstalledPlugin> installed = installedPlugin(host_, candidate.manifest.id);
  // The `host::` is required: inside this member the bare name would find the member itself, not
  // the free function.
  return host::needsConsent(candidate.manifest,
                            installed ? std::optional<PluginManifest>(installed->manifest) : std::nullopt);
}

}  // namespace sorvenix::host
