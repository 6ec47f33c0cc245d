/*
 * Checks whether a text is a dotted version number and decides whether a host version fits a
 * plug-in's optional minimum and maximum. The member compatibility hands the manifest's own bounds
 * to the static one, which compares through core::ReleaseNotes. The minimum is tested first, so
 * its answer wins when both bounds fail.
 */
#include "SorvenixCore/support/ReleaseNotes.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <vector>

namespace sorvenix::host {
namespace {

constexpr std::size_t maxParts = 4;
constexpr std::size_t maxPartLength = 9;  // any part then fits a 32-bit integer

// Empty parts are skipped, so "1..2." gives "1" and "2". The views point into `text`, which must
// outlive them.
std::vector<std::string_view> nonEmptyParts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    const auto dot = text.find('.');
    if (dot != 0) parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts;
}

// The first `count` parts of `version`, joined by ".".
std::string cut(std::string_view version, std::size_t count) {
  std::string result;
  const std::vector<std::string_view> parts = nonEmptyParts(version);
  for (std::size_t i = 0; i < parts.size() && i < count; ++i) {
    if (i != 0) result.push_back('.');
    result.append(parts[i]);
  }
  return result;
}

}  // namespace

bool PluginManifest::isVersion(std::string_view text) {
  std::size_t parts = 0;
  while (true) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // An empty text and a leading, doubled or trailing dot all show up here as an empty part.
    if (part.empty() || part.size() > maxPartLength || ++parts > maxParts) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

PluginManifest::Compatibility PluginManifest::compatibility(std::string_view host,
                                                            const std::optional<std::string>& minimumHost,
                                                            const std::optional<std::string>& maximumHost) {
  // A host that is no version, such as "cli", fits whatever the bounds are.
  if (!isVersion(host)) return Compatibility::compatible();
  if (minimumHost && core::ReleaseNotes::isVersion(host, *minimumHost)) return Compatibility::needsNewer(*minimumHost);
  // With a maximum of "2.1", host "2.1.7" is compared as "2.1" and still fits, while "2.2.0" is
  // compared as "2.2".
  if (maximumHost && core::ReleaseNotes::isVersion(*maximumHost, cut(host, nonEmptyParts(*maximumHost).size()))) {
    return Compatibility::needsOlder(*maximumHost);
  }
  return Compatibility::compatible();
}

PluginManifest::Compatibility PluginManifest::compatibility(std::string_view host) const {
  return compatibility(host, minimumHost, maximumHost);
}

}  // namespace sorvenix::host
