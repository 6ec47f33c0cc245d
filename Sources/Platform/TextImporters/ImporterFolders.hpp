// Where importers live and how an importer folder is laid out.
//
//   <folder>/<name>.mdimporter/Contents/Info.plist
//   <folder>/<name>.mdimporter/Contents/Linux/<name>.so
//
// The system folder holds the importers that are loaded into the process
// that reads a document; the user's folder holds importers that only the
// import tool loads. Paths are raw bytes; nothing here resolves links.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::importers {

inline constexpr std::string_view defaultSystemImporterFolder = "/usr/lib/sorvenix/importers";
inline constexpr std::string_view importerSuffix = ".mdimporter";

// The system folder, trailing slashes removed: $SORVENIX_IMPORTERS when it
// is an absolute path; else the importers installed with the running
// program, <folder of its folder>/lib/sorvenix/importers (build/bin/x finds
// build/lib/sorvenix/importers, /usr/local/bin/x /usr/local/lib/...), when
// that is a folder; else /usr/lib/sorvenix/importers.
std::string systemImporterFolder();

// The importer folder installed with the program at `executable`, whether
// or not it exists: two levels up from the executable, then lib/sorvenix/importers.
std::string importersBesideProgram(std::string_view executable);

// $XDG_DATA_HOME/sorvenix/Importers (~/.local/share/sorvenix/Importers).
std::string userImporterFolder();

// The entries of `folder` whose name is "<name>.mdimporter" with a non-empty
// name, as full paths, sorted by name. A folder that cannot be listed has none.
std::vector<std::string> importerBundlesIn(const std::string& folder);

// The importers of the machine as the import tool lists them: those of the
// system folder, then those of the user's folder.
std::vector<std::string> installedImporterBundles();

// "<name>" of ".../<name>.mdimporter".
std::string importerName(std::string_view bundle);

std::string infoPlistPath(std::string_view bundle);

// Contents/Linux/<name>.so of the bundle.
std::string sharedObjectPath(std::string_view bundle);

}  // namespace sorvenix::platform::importers
