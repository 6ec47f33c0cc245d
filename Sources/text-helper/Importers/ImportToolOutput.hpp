// What the import tool prints, and how it is read back.
//
// "-L" lists the importer folders, one quoted path a line:
//
//   Paths: (
//       "/usr/lib/sorvenix/importers/PDF.mdimporter",
//   )
//
// "-t -d3 FILE" reports the import and its text attribute in the old text
// form of property lists, on one line:
//
//   Imported "/home/ana/a.pdf" of type "application/pdf" with plugIn "/usr/lib/sorvenix/importers/PDF.mdimporter".
//   {
//       kMDItemTextContent = "First line\nSecond line";
//   }
//
// Readers of this output take what the lines say and nothing else; a path
// is quoted wherever it is printed, so a file name cannot forge a line.
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::texthelper {

// The most text of a document that the tool reports: a little more than the
// readers make, so that a text the tool cut is seen as cut by whoever cuts
// it to the readers' bound.
inline constexpr std::size_t toolTextBytes = readers::defaultMaxTextBytes + 4096;

// The "-L" listing of `bundles`. A path holding a line break cannot be
// listed on one line and is left out.
std::string importerListing(const std::vector<std::string>& bundles);

// The importer paths of a "-L" listing, in order, duplicates kept: of each
// non-empty line, the text strictly between its first and its last double
// quote, when that ends in ".mdimporter".
std::vector<std::string> importerPathsFromListing(std::string_view output);

// The "-t -d3" report of a file's text.
std::string importReport(std::string_view path, std::string_view type, std::string_view bundle, std::string_view text);

// The text of a "-t -d3" report: the first line that, trimmed of spaces and
// tabs, begins with "kMDItemTextContent = " and, wrapped in braces, parses
// as a dictionary whose kMDItemTextContent is a string. nullopt when no line
// gives one.
std::optional<std::string> textFromImportOutput(std::string_view output);

}  // namespace sorvenix::texthelper
