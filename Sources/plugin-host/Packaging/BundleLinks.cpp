/*
 * Walks a bundle and refuses symbolic links that lead out of it. Each link is judged first by its
 * text, through writtenTarget, and then by the path realPath gives, and both must pass
 * strictlyInside. The first failure ends the walk, as refuse throws.
 */
#include "plugin-host/Packaging/BundleLinks.hpp"

#include <filesystem>
#include <optional>
#include <system_error>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::localization::localized;

// Compares text only. For folder "/p/x", "/p/x/f" is inside, "/p/xy/f" fails the slash test, and
// "/p/x" and "/p/x/" are too short.
bool strictlyInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Where the link's text points, normalised as text: the kernel's view may differ.
std::string writtenTarget(const fs::path& link, const std::string& text) {
  // A relative target counts from the folder that holds the link, not from the bundle's root.
  const std::string joined = !text.empty() && text.front() == '/' ? text : link.parent_path().string() + "/" + text;
  return platform::paths::standardized(joined);
}

[[noreturn]] void refuse(const fs::path& link, const std::string& text) {
  throw PluginError::invalid(localized("the archive has a link pointing outside the plugin: {0} \u2192 {1}",
                                       "Plugin check: a link in a plugin (its name, then where it points) leads out of "
                                       "the plugin's folder",
                                       {link.filename().string(), text}));
}

}  // namespace

void checkBundleLinks(const std::string& bundle) {
  // A folder that cannot be listed could hide a link: the walk fails then.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(bundle)) {
    std::error_code statusError;
    if (!entry.is_symlink(statusError) || statusError) continue;
    const fs::path& link = entry.path();
    const std::string text = fs::read_symlink(link).string();
    if (!strictlyInside(writtenTarget(link, text), bundle)) refuse(link, text);
    const std::optional<std::string> resolved = platform::paths::realPath(link.string());
    // This is why `bundle` must be canonical: if its own path ran through a link, resolved targets
    // would no longer begin with it.
    if (!resolved || !strictlyInside(*resolved, bundle)) refuse(link, text);
  }
}

}  // namespace sorvenix::host
