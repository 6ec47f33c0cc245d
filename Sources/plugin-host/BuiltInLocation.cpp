/*
 * Locates the bundles by going one level up from a program's folder and trying two relative places
 * in order, the build tree's before the installed one. The lookup for the running program only
 * finds its folder and then takes the same path.
 */
#include "plugin-host/BuiltInLocation.hpp"

#include "Platform/Files/Folders.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::host {
namespace {

std::string parentOf(const std::string& path) {
  const std::string standard = platform::paths::standardized(path);
  const std::size_t slash = standard.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at position 0 means the parent is the root; substr(0, 0) would give an empty path.
  return slash == 0 ? "/" : standard.substr(0, slash);
}

}  // namespace

std::optional<PluginHost::BuiltInFolders> builtInFoldersBeside(const std::string& programFolder) {
  const std::string above = parentOf(platform::paths::resolved(programFolder));
  for (const char* relative : {"/builtin-plugins", "/lib/sorvenix/builtin-plugins"}) {
    // A parent of "/" is dropped so the path does not start with two slashes: "/bin" leads to
    // "/builtin-plugins".
    const std::string bundles = (above == "/" ? "" : above) + relative;
    if (platform::files::isFolder(bundles)) return PluginHost::BuiltInFolders{bundles, programFolder};
  }
  return std::nullopt;
}

std::optional<PluginHost::BuiltInFolders> builtInFoldersOfThisProgram() {
  const std::optional<std::string> program = platform::paths::runningExecutable();
  if (!program) return std::nullopt;
  return builtInFoldersBeside(parentOf(*program));
}

bool isBuiltInBundle(const std::string& bundle, const PluginHost::BuiltInFolders& folders) {
  const std::optional<std::string> within = platform::paths::realPath(parentOf(bundle));
  const std::optional<std::string> bundles = platform::paths::realPath(folders.bundles);
  // Both paths must resolve; otherwise two failed lookups would compare equal.
  return within && bundles && *within == *bundles;
}

}  // namespace sorvenix::host
