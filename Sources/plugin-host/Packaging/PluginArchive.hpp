// PluginArchive: how a plug-in travels. A plug-in archive is a zip file named
// "*.sorplugin" (any case) holding one bundle folder "*.sorvenixplugin", or
// a bundle's contents directly (a "plugin.json" at its top); top-level
// "__MACOSX" and ".DS_Store" entries that other zip tools add are ignored.
// Entries carry paths relative to the archive's top; no owners, resource
// forks or extended attributes are stored or restored.
//
// An archive is outside input and is unpacked as hostile. Before anything is
// written every entry name is checked (no leading "/", no ".." component, no
// entry inside an earlier link entry, only files, folders and links), the
// number of entries and the bytes they unpack to are bounded (zip bombs),
// and libarchive writes with its secure flags (never through a link, no
// ".."). Owners, set-id bits and extended attributes are never restored:
// files come out 0644, or 0755 when the archive marks them executable.
// After unpacking, every link in the bundle must point inside it, both as
// written and once the whole chain of links is resolved.
//
// Stateless; extractions into different destinations may run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvenix::host {

// Bounds on what one archive may unpack to; a plug-in holds a program, its
// manifest and a few resources.
struct ArchiveLimits {
  std::size_t maxEntries = 10'000;
  std::uint64_t maxBytes = std::uint64_t{512} << 20;
};

struct PluginArchive {
  PluginArchive() = delete;

  static constexpr std::string_view fileExtension = "sorplugin";

  using Limits = ArchiveLimits;

  // Whether the name of `path` ends in "." fileExtension, in any case.
  // Looks at the name only.
  static bool isArchive(std::string_view path);

  // Unpacks the archive at `archive` into the folder `destination` (which
  // is replaced when something is there, and created with its parents) and
  // returns the bundle folder inside it, under the canonical destination.
  // Errors: PluginError::invalid, localised:
  //   "the archive has a file outside the plugin: <entry>" (a name that is
  //     absolute or has a ".." component; nothing has been written),
  //   "the archive has a file inside a link: <entry>",
  //   "the archive has an entry that isn't a file, folder or link: <entry>",
  //   "the archive has more than <n> entries",
  //   "the archive unpacks to more than <n> bytes",
  //   "the archive can't be read: <libarchive's reason>",
  //   "the archive has no plugin in it (no plugin.json)",
  //   "the archive has a link pointing outside the plugin: <name> → <text>";
  // std::filesystem::filesystem_error for failures of the file system.
  // After a failure the destination keeps whatever was unpacked: the
  // caller owns it and removes it.
  static std::string extract(const std::string& archive, const std::string& destination, const Limits& limits = {});

  // Packs the bundle folder `bundle` into a zip archive at `archive`
  // holding the bundle under its own name; links are stored as links, never
  // followed. The archive is written beside its final place and renamed
  // over whatever was there. Errors: PluginError::invalid with "the archive
  // can't be written: <reason>"; std::filesystem::filesystem_error.
  static void create(const std::string& bundle, const std::string& archive);
};

}  // namespace sorvenix::host
