#include "text-helper/Importers/Importers.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/TextImporters/ImporterFolders.hpp"
#include "plugin-kit/RPCError.hpp"
#include "text-helper/Importers/ImportToolOutput.hpp"
#include "text-helper/Importers/ToolRun.hpp"

namespace sorvenix::texthelper {
namespace {

namespace importers = platform::importers;
namespace paths = platform::paths;

// A listing is a few kilobytes; a report holds one document's text (the
// tool's, toolTextBytes at most), escaped: six bytes a byte at worst.
constexpr std::size_t maxListingBytes = 4 << 20;
constexpr std::size_t maxReportBytes = 6 * toolTextBytes + (std::size_t{1} << 20);

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string runningProgramFolder() { return folderOf(platform::paths::runningExecutable().value_or("/usr/bin/")); }

// The path as a file URL would hold it: absolute, from the working folder.
std::string absolute(const std::string& path) {
  if (path.starts_with('/')) return path;
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) return path;
  const std::string folder = buffer;
  return path.empty() ? folder : folder + (folder == "/" ? "" : "/") + path;
}

}  // namespace

Importers::Settings Importers::defaultSettings() {
  return Settings{runningProgramFolder() + "/sorvenix-mdimport", importers::systemImporterFolder(),
                  &platform::contenttypes::systemContentTypes(), importers::installedImporterBundles};
}

Importers::Importers(Settings settings) : settings_(std::move(settings)) {
  all_ = readImporters(installed(), *settings_.contentTypes);
}

std::vector<std::string> Importers::installed() const {
  std::vector<std::string> listed;
  try {
    listed = settings_.toolListing ? settings_.toolListing()
                                   : importerPathsFromListing(platform::text::repairUTF8(
                                         runTool(settings_.tool, {"-L"}, maxListingBytes).output));
  } catch (const ToolError&) {
    // No tool, no listing: the system folder is still there.
  }
  if (!listed.empty()) return listed;
  return importers::importerBundlesIn(settings_.systemFolder);
}

void Importers::loadEarly() {
  settings_.contentTypes->conforms("text/plain", "application/octet-stream");
  for (const Importer& importer : all_) {
    if (inSystemFolder(importer)) loaded_.loadEarly(importer.bundle);
  }
}

const Importer* Importers::importer(const std::string& type) const {
  return chooseImporter(all_, type, *settings_.contentTypes);
}

bool Importers::inSystemFolder(const Importer& importer) const {
  const std::string prefix = settings_.systemFolder + (settings_.systemFolder.ends_with('/') ? "" : "/");
  return importer.bundle.starts_with(prefix);
}

kit::HostTextResult Importers::text(const std::string& requested, std::size_t maxTextBytes) {
  const std::string path = absolute(requested);
  // A NUL byte ends the name the system sees: such a path names no file.
  const bool nameable = path.find('\0') == std::string::npos;
  const std::optional<std::string> type = nameable ? settings_.contentTypes->ofFile(path) : std::nullopt;
  const Importer* chosen = type ? importer(*type) : nullptr;
  if (!chosen) throw kit::RPCError::noText("no importer for " + paths::lastPathComponent(path));
  if (inSystemFolder(*chosen)) return loaded_.text(chosen->bundle, path, *type, maxTextBytes);
  return mdimport(path, maxTextBytes);
}

kit::HostTextResult Importers::mdimport(const std::string& path, std::size_t maxTextBytes) const {
  const ToolResult result = runTool(settings_.tool, {"-t", "-d3", path}, maxReportBytes);
  std::optional<std::string> text = textFromImportOutput(platform::text::repairUTF8(result.output));
  if (!text) throw kit::RPCError::noText("no text in " + paths::lastPathComponent(path));
  // The tool's text is cut at toolTextBytes, past any limit asked here: a
  // text it cut is longer than maxTextBytes and is cut again, truncated.
  return kit::HostTextResult::cutting(std::move(*text),
                                      static_cast<std::int64_t>(std::min(maxTextBytes, toolTextBytes)), SIZE_MAX);
}

}  // namespace sorvenix::texthelper
