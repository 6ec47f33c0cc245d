// The update feed and the plug-in catalog: two JSON documents on web
// servers, and the offer record the update check makes of them.
//
// A feed (at a plug-in's updateURL) describes the newest release of one
// plug-in; a catalog (at the host's catalogURL) lists plug-ins offered for
// installation, each with a feed's download description plus display texts
// and their translations. Both are read by the record codec
// (plugin-kit/Codec.hpp): the JSON keys are the member names; a required
// key missing, null or of the wrong type fails the whole document (one bad
// catalog entry fails the catalog); an optional key missing or null is
// absent; unknown keys are ignored; absent members are not written.
// Nothing is validated while decoding: versions, the https scheme, the
// digest and the id are checked where they are used.
//
// Threads: values; every function may run on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::host {

// A feed document's size limit and a catalog's (outside input, read whole).
inline constexpr std::int64_t maxFeedBytes = 64 << 10;
inline constexpr std::int64_t maxCatalogBytes = 1 << 20;

struct PluginUpdateFeed {
  std::string id = {};       // the plug-in the feed is about
  std::string version = {};  // of the plug-in in the archive
  std::string url = {};      // where the .sorplugin archive is; only https is downloaded
  std::string sha256 = {};   // the archive's digest, 64 hexadecimal digits, any case
  std::optional<std::string> minimumHost = {};
  std::optional<std::string> maximumHost = {};
  std::optional<std::string> notes = {};  // carried, never checked
  std::optional<std::int64_t> size = {};  // the archive's bytes; also its download limit

  // A feed made in code: maximumHost and size absent.
  static PluginUpdateFeed make(std::string id, std::string version, std::string url, std::string sha256,
                               std::optional<std::string> minimumHost = {}, std::optional<std::string> notes = {}) {
    return {std::move(id),          std::move(version),
            std::move(url),         std::move(sha256),
            std::move(minimumHost), {},
            std::move(notes),       {}};
  }

  friend bool operator==(const PluginUpdateFeed&, const PluginUpdateFeed&) = default;
  static constexpr auto jsonFields() {
    using F = PluginUpdateFeed;
    return std::tuple{kit::field("id", &F::id),
                      kit::field("version", &F::version),
                      kit::field("url", &F::url),
                      kit::field("sha256", &F::sha256),
                      kit::field("minimumHost", &F::minimumHost),
                      kit::field("maximumHost", &F::maximumHost),
                      kit::field("notes", &F::notes),
                      kit::field("size", &F::size)};
  }
};

struct PluginCatalog {
  // One language's texts of an entry.
  struct Text {
    std::optional<std::string> name = {};
    std::optional<std::string> summary = {};
    friend bool operator==(const Text&, const Text&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("name", &Text::name), kit::field("summary", &Text::summary)};
    }
  };

  // One offered plug-in.
  struct Entry {
    std::string id = {};
    std::string name = {};
    std::optional<std::string> summary = {};
    std::optional<std::string> symbol = {};
    std::optional<std::string> color = {};
    std::string version = {};
    std::string url = {};
    std::string sha256 = {};
    std::optional<std::int64_t> size = {};
    std::optional<std::string> minimumHost = {};
    std::optional<std::string> maximumHost = {};
    std::optional<std::string> notes = {};
    std::optional<std::map<std::string, Text>> l10n = {};  // language code to texts

    // The entry's download as a feed, every download field copied.
    PluginUpdateFeed feed() const;

    // The entry with name and summary from the translation that the
    // language matcher picks for `language` among the l10n codes (in
    // ascending order) and "en"; a translated text that is absent or empty
    // keeps the entry's own. Unchanged without l10n, or when the pick is
    // "en" and l10n has no "en".
    Entry translated(const std::string& language) const;

    friend bool operator==(const Entry&, const Entry&) = default;
    static constexpr auto jsonFields() {
      using E = Entry;
      return std::tuple{kit::field("id", &E::id),
                        kit::field("name", &E::name),
                        kit::field("summary", &E::summary),
                        kit::field("symbol", &E::symbol),
                        kit::field("color", &E::color),
                        kit::field("version", &E::version),
                        kit::field("url", &E::url),
                        kit::field("sha256", &E::sha256),
                        kit::field("size", &E::size),
                        kit::field("minimumHost", &E::minimumHost),
                        kit::field("maximumHost", &E::maximumHost),
                        kit::field("notes", &E::notes),
                        kit::field("l10n", &E::l10n)};
    }
  };

  std::vector<Entry> plugins = {};

  friend bool operator==(const PluginCatalog&, const PluginCatalog&) = default;
  static constexpr auto jsonFields() { return std::tuple{kit::field("plugins", &PluginCatalog::plugins)}; }
};

// An update on offer for one installed plug-in; in memory only.
struct PluginUpdate {
  std::string pluginId;
  std::string installedVersion;  // when the offer was made
  PluginUpdateFeed feed;
  bool fromCatalog = false;  // decides which signer the download must have

  friend bool operator==(const PluginUpdate&, const PluginUpdate&) = default;
};

}  // namespace sorvenix::host
