/*
 * Scans a program's mapped bytes for deep links and returns copies, so the result does not depend
 * on the mapping staying open.
 */
#include "SystemSettings/SettingsCatalog/ProgramLinks.hpp"

#include "SystemSettings/SettingsCatalog/Pane.hpp"

#include "Platform/Files/MappedFile.hpp"

#include <cstring>
#include <unordered_set>

namespace sorvenix::settings::SettingsCatalog {
namespace {

bool continuesLink(unsigned char byte) { return byte >= 33 && byte <= 126 && byte != '"' && byte != '\''; }

}  // namespace

std::vector<std::string> linksIn(std::string_view bytes) {
  std::vector<std::string> found;
  // Views into bytes, not into the strings of found: growth of that vector may move short strings
  // and leave such views dangling.
  std::unordered_set<std::string_view> seen;
  const char* const end = bytes.data() + bytes.size();
  const char* position = bytes.data();
  while (position && position < end) {
    const void* match =
        memmem(position, static_cast<std::size_t>(end - position), deepLinkPrefix.data(), deepLinkPrefix.size());
    if (!match) break;
    const char* const start = static_cast<const char*>(match);
    const char* stop = start + deepLinkPrefix.size();
    while (stop < end && continuesLink(static_cast<unsigned char>(*stop))) ++stop;
    const std::string_view link(start, static_cast<std::size_t>(stop - start));
    if (seen.insert(link).second) found.emplace_back(link);
    // The link is at least as long as the prefix, so the scan always advances. A prefix inside a
    // link is passed over and starts no link of its own.
    position = stop;
  }
  return found;
}

std::vector<std::string> links(const std::string& program) {
  const std::optional<platform::files::MappedFile> file =
      platform::files::MappedFile::open(program, maxScannedProgramBytes);
  return file ? linksIn(file->bytes()) : std::vector<std::string>();
}

}  // namespace sorvenix::settings::SettingsCatalog
