/*
 * Keeps one small text file per plug-in id, holding the folder that plug-in came from. of() works
 * that folder out from a source path, record() writes it, recorded() reads it back and forget()
 * deletes it. The last three all find the file through recordOf(), so they meet only when given
 * the same plug-ins folder and id.
 */
#include "plugin-host/PluginOrigins.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/PathNames.hpp"

namespace sorvenix::host {
namespace {

std::string originsFolder(const std::string& pluginsFolder) {
  // A plug-ins folder "/data/Plugins" gives "/data/Origins".
  return std::filesystem::path(platform::paths::standardized(pluginsFolder)).parent_path().string() + "/Origins";
}

std::string recordOf(const std::string& pluginsFolder, const std::string& id) {
  return originsFolder(pluginsFolder) + "/" + id;
}

}  // namespace

std::string PluginOrigins::of(const std::string& source) {
  const std::string standard = platform::paths::standardized(source);
  const std::string parent = std::filesystem::path(standard).parent_path().string();
  return platform::paths::resolved(parent.empty() ? "/" : parent);
}

bool PluginOrigins::record(const std::string& pluginsFolder, const std::string& id, const std::string& origin) {
  // The folder is made first, and a failure there skips the write.
  return platform::files::makeFolders(originsFolder(pluginsFolder)) == 0 &&
         platform::files::replaceFile(recordOf(pluginsFolder, id), origin + "\n") == 0;
}

std::optional<std::string> PluginOrigins::recorded(const std::string& pluginsFolder, const std::string& id) {
  std::ifstream file(recordOf(pluginsFolder, id));
  std::string line;
  // A missing or empty file fails in getline, which also drops the line feed record() added.
  if (!std::getline(file, line) || !line.starts_with('/')) return std::nullopt;
  return line;
}

void PluginOrigins::forget(const std::string& pluginsFolder, const std::string& id) {
  ::unlink(recordOf(pluginsFolder, id).c_str());
}

}  // namespace sorvenix::host
