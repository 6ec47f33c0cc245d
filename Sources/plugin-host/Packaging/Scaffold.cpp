// PluginPackager::scaffold and the manifest a new project starts with.
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/BundleFiles.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/Packaging/PrettyJSON.hpp"
#include "plugin-host/Packaging/ProjectTemplates.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;

// Throws when the replacement fails and also when the permissions can't be set, so scaffold stops
// at the first file it can't finish. The resulting mode is 0644.
void writeFile(const std::string& path, const std::string& text) {
  if (const int error = platform::files::replaceFile(path, text); error != 0) {
    throw fs::filesystem_error("write", path, std::error_code(error, std::generic_category()));
  }
  // The system's own files are private; a project's are the developer's, to share.
  fs::permissions(path,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

}  // namespace

PluginManifest PluginPackager::newManifest(const std::string& name, const std::string& id,
                                           const std::string& modifier) {
  // The program path is built from the same executableName(name) that scaffold passes to
  // projectCMake, so the manifest and the build agree on the program's name. Changing one means
  // changing the other.
  return PluginManifest{.id = id,
                        .name = name,
                        .version = "0.1.0",
                        .protocol = 1,
                        .minimumHost = "1.2.0",
                        .executable = "bin/" + executableName(name),
                        .query = PluginManifest::QuerySpec{.modifier = modifier, .timeoutMs = 1500},
                        .access = PluginManifest::Access{.read = {"~/Documents"}, .text = true, .network = false}};
}

// Checks and encodes the manifest before the first folder is made, so input refused there leaves
// the disk as it was. The writes that follow are not rolled back: if one fails, the files before
// it stay.
void PluginPackager::scaffold(const std::string& folder, const std::string& name, const std::string& id,
                              const std::string& modifier, const std::string& sdk) {
  std::error_code error;
  if (fs::exists(folder + "/plugin.json", error)) {
    throw PluginError::invalid(platform::localization::localized(
        "{0} already has a plugin", "New plugin: the folder (its path) holds a plugin.json already", {folder}));
  }
  const PluginManifest manifest = newManifest(name, id, modifier);
  manifest.validate(core::Query::reservedModifiers(), false);
  // The encoded manifest is parsed again because the sorted printer takes a JSON value. Each step
  // runs only if the one before gave a result, so the single test of `pretty` covers all three.
  const std::optional<std::string> encoded = kit::encode(manifest);
  const std::optional<boost::json::value> json = encoded ? kit::parseJSON(*encoded) : std::nullopt;
  const std::optional<std::string> pretty = json ? prettySortedJSON(*json) : std::nullopt;
  if (!pretty) throw PluginError::invalid("plugin.json: " + std::string(notJSON));

  // Also creates `folder` itself when it is missing; src must exist before main.cpp is written
  // into it.
  fs::create_directories(folder + "/src");
  writeFile(folder + "/plugin.json", *pretty);
  writeFile(folder + "/Info.plist", infoPlist(id, name));
  writeFile(folder + "/CMakeLists.txt", projectCMake(executableName(name), sdk));
  writeFile(folder + "/src/main.cpp", projectMain(name, modifier));
  writeFile(folder + "/.gitignore", ".build/\n*.sorvenixplugin/\n");
}

}  // namespace sorvenix::host
