/*
 * Works out which folder is a plug-in's container and moves a container of the flat layout there.
 * folder() builds the path from the plug-ins folder, the developer name that developerOf() takes
 * from the signature, and the id, and creates nothing. adoptOldContainer() takes such a path and
 * does change the disk, so it has to run before anything creates that container: one that already
 * exists ends the adoption without a message.
 */
#include "plugin-host/PluginContainers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Security/Signatures/Digest.hpp"
#include "Platform/Security/Signatures/Encodings.hpp"
#include "SorvenixCore/support/PrivatePlaces.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"

namespace sorvenix::host {
namespace {

namespace paths = platform::paths;

// lstat, so a symbolic link to a folder does not count as one and is never adopted.
bool isRealFolder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A link that leads nowhere counts as an entry; any lstat failure, not just a missing entry,
// counts as none.
bool entryExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The name of the application whose plug-ins folder `pluginsFolder` is:
// the folder in the data folder that holds it as "Plugins"; nothing for a
// plug-ins folder elsewhere (plugin run's, a test's).
std::optional<std::string> applicationFolderName(const std::string& data, const std::string& pluginsFolder) {
  // Compared as text, so the caller resolves both paths first. With data "/d", "/d/Mail/Plugins"
  // gives "Mail", while "/d/x/Mail/Plugins" gives nothing.
  const std::filesystem::path plugins(pluginsFolder);
  if (plugins.filename() != "Plugins") return std::nullopt;
  const std::filesystem::path application = plugins.parent_path();
  if (application.parent_path() != std::filesystem::path(data)) return std::nullopt;
  return application.filename().string();
}

// Whether an application of the data folder other than `own` has a plug-in
// of `id` installed.
bool anotherApplicationHas(const std::string& data, const std::string& own, const std::string& id) {
  DIR* listing = ::opendir(data.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  const std::string bundle = "/Plugins/" + id + "." + std::string(PluginInstaller::bundleExtension);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == own) continue;
    if (entryExists(data + "/" + name + bundle)) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

}  // namespace

std::string PluginContainers::developerOf(const platform::security::SignatureReport& signature) {
  // A team id wins over the ad hoc flag, and the prefix keeps any team id from equalling "adhoc"
  // or "unsigned".
  if (signature.teamId) return "team-" + *signature.teamId;
  return signature.adhoc ? "adhoc" : "unsigned";
}

std::string PluginContainers::applicationOf(const std::string& pluginsFolder) {
  const std::string real = paths::resolved(pluginsFolder);
  std::string name = std::filesystem::path(real).parent_path().filename().string();
  // "/Plugins" has "/" as its parent, which has no file name.
  if (name.empty()) name = "root";
  // The hash covers the whole path, so equally named parents in different places still get
  // different names.
  return name + "-" + platform::security::hexText(platform::security::sha256(real)).substr(0, 16);
}

std::string PluginContainers::folder(const std::string& dataHome, const std::string& pluginsFolder,
                                     const std::string& developer, const std::string& id) {
  return core::PrivatePlaces::containersFolder(dataHome) + "/" + applicationOf(pluginsFolder) + "/" + developer +
         "/" + id;
}

std::optional<std::string> PluginContainers::adoptOldContainer(const std::string& dataHome,
                                                               const std::string& pluginsFolder,
                                                               const std::string& id, const std::string& container) {
  const std::string old = core::PrivatePlaces::containersFolder(dataHome) + "/" + id;
  if (entryExists(container) || !isRealFolder(old)) return std::nullopt;
  const std::string data = paths::resolved(dataHome);
  const std::optional<std::string> application = applicationFolderName(data, paths::resolved(pluginsFolder));
  if (!application) return std::nullopt;
  if (anotherApplicationHas(data, *application, id)) {
    return "plugin " + id + ": its old container " + old +
           " stays where it is: more than one application has a plugin of that id";
  }
  // The rename needs the application and developer folders to exist; the container itself must
  // not.
  const std::string parent = std::filesystem::path(container).parent_path().string();
  if (const int error = platform::files::makeFolders(parent); error != 0) {
    return "plugin " + id + ": can't move its old container: " + parent + ": " + std::strerror(error);
  }
  // RENAME_NOREPLACE makes the kernel refuse if a container has appeared since the check above,
  // where a plain rename would replace an empty folder.
  if (::renameat2(AT_FDCWD, old.c_str(), AT_FDCWD, container.c_str(), RENAME_NOREPLACE) != 0) {
    return "plugin " + id + ": can't move its old container to " + container + ": " + std::strerror(errno);
  }
  return "plugin " + id + ": its container moved from " + old + " to " + container;
}

}  // namespace sorvenix::host
