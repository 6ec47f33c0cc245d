/*
 * Walks a plug-in folder, counting its entries and adding up the sizes of its regular files, and
 * throws as soon as either total passes its limit.
 */
#include "plugin-host/Packaging/BundleBounds.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

#include "Platform/Localization/Localized.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {

void checkBundleBounds(const std::string& bundle, const ArchiveLimits& limits) {
  using platform::localization::localized;
  // Not a folder: the manifest's load says what it is.
  std::error_code error;
  if (!std::filesystem::is_directory(bundle, error)) return;
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(bundle)) {
    // Subfolders and links count here as well as files.
    if (++entries > limits.maxEntries) {
      throw PluginError::invalid(localized("the plugin folder holds more than {0} files",
                                           "Plugin check: too many files in a plugin folder",
                                           {std::to_string(limits.maxEntries)}));
    }
    struct stat status {};
    // lstat describes a link itself, so its target's size is not added.
    if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    // Written as a subtraction because `bytes + size` could wrap around; `bytes` never exceeds
    // maxBytes, so the difference cannot. With a limit of 100 and 70 counted, 30 more pass and 31
    // throw.
    if (size > limits.maxBytes - bytes) {
      throw PluginError::invalid(localized("the plugin folder holds more than {0} bytes",
                                           "Plugin check: a plugin folder is too large",
                                           {std::to_string(limits.maxBytes)}));
    }
    bytes += size;
  }
}

}  // namespace sorvenix::host
