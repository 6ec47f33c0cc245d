/*
 * Writes and reads back the two text forms the import tool prints: the list of importer bundles
 * and the report of one import. Each writer has a reader here, importerListing with
 * importerPathsFromListing and importReport with textFromImportOutput, so a change to one form
 * must be made on both sides. The readers go line by line and pass over lines they do not
 * recognise.
 */
#include "text-helper/Importers/ImportToolOutput.hpp"

#include "Platform/TextImporters/ImporterInterface.h"
#include "Platform/TextImporters/OldStylePropertyList.hpp"

namespace sorvenix::texthelper {
namespace {

namespace importers = platform::importers;

// The key the built-in importers hand their text over under.
constexpr std::string_view textKey = SORVENIX_TEXT_CONTENT_KEY;
constexpr std::string_view bundleSuffix = ".mdimporter";

// The non-empty lines of `output`, split at each line feed.
template <typename Visit>
void forEachLine(std::string_view output, Visit&& visit) {
  std::size_t start = 0;
  // start may equal the size, where find and substr are still valid: "a\n" gives "a", then an
  // empty rest that is skipped, and start becomes 3, which ends the loop.
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    const std::string_view line = output.substr(start, end - start);
    // A visitor returns true to stop early.
    if (!line.empty() && visit(line)) return;
    start = end + 1;
  }
}

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = line.find_last_not_of(" \t");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::string importerListing(const std::vector<std::string>& bundles) {
  std::string out = "Paths: (\n";
  for (const std::string& bundle : bundles) {
    // The reader takes one path per line, so a path with a line feed could not be read back.
    if (bundle.find('\n') != std::string::npos) continue;
    out += "    \"" + bundle + "\",\n";
  }
  out += ")\n";
  return out;
}

std::vector<std::string> importerPathsFromListing(std::string_view output) {
  std::vector<std::string> paths;
  forEachLine(output, [&](std::string_view line) {
    // The outermost quotes bound the path, so quotes within it survive and the trailing comma
    // falls away. A line with a single quote fails last > first.
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    if (first != std::string_view::npos && last > first) {
      const std::string_view path = line.substr(first + 1, last - first - 1);
      if (path.ends_with(bundleSuffix)) paths.emplace_back(path);
    }
    return false;
  });
  return paths;
}

std::string importReport(std::string_view path, std::string_view type, std::string_view bundle, std::string_view text) {
  std::string out = "Imported " + importers::quoteOldStyleString(path) + " of type " +
                    importers::quoteOldStyleString(type) + " with plugIn " + importers::quoteOldStyleString(bundle) +
                    ".\n{\n    ";
  out += textKey;
  out += " = " + importers::quoteOldStyleString(text) + ";\n}\n";
  return out;
}

std::optional<std::string> textFromImportOutput(std::string_view output) {
  const std::string prefix = std::string(textKey) + " = ";
  std::optional<std::string> text;
  forEachLine(output, [&](std::string_view line) {
    const std::string_view candidate = trimmed(line);
    if (!candidate.starts_with(prefix)) return false;
    // The braces make the one line a dictionary by itself, so the rest of the output need not
    // parse.
    const std::optional<importers::PropertyValue> value =
        importers::parseOldStylePropertyList("{" + std::string(candidate) + "}");
    // A line that looks right but does not parse is passed over, and the search goes on; the first
    // string found wins.
    if (!value || !value->isDictionary()) return false;
    const importers::PropertyValue* content = value->find(textKey);
    if (!content || !content->isString()) return false;
    text = content->string;
    return true;
  });
  return text;
}

}  // namespace sorvenix::texthelper
