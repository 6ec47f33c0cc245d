/*
 * Holds the parts of the cache that do not depend on the value type: the template asks for its
 * path once at construction, loads that file, and later hands whole encoded snapshots back to be
 * written.
 */
#include "plugin-kit/helpers/AnswerCache.hpp"

#include <chrono>
#include <cstdlib>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::kit::answer_cache {
namespace {

// Cache files are small; one that is not is not ours.
constexpr std::size_t maxFileBytes = std::size_t{256} << 20;

}  // namespace

double wallClock() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string fileFor(const std::string& name, const std::optional<std::string>& folder) {
  std::string base;
  if (folder) {
    base = *folder;
  } else {
    const char* identifier = std::getenv("APP_SANDBOX_CONTAINER_ID");
    // The identifier becomes a single folder name, so one that is empty, holds a slash or is a dot
    // name gives way to the fixed name.
    const bool usable = identifier != nullptr && identifier[0] != '\0' &&
                        std::string_view(identifier).find('/') == std::string_view::npos &&
                        std::string_view(identifier) != "." && std::string_view(identifier) != "..";
    base = platform::paths::cacheHome() + "/" + (usable ? identifier : "sorvenix-plugin");
  }
  return base + "/" + name + ".json";
}

std::optional<std::string> load(const std::string& file) {
  return platform::files::readRegularFile(file, maxFileBytes);
}

void save(const std::string& file, const std::string& bytes) {
  const auto slash = file.rfind('/');
  // A slash at index 0, as in "/x.json", means the parent is the root, so there is no folder to
  // create.
  if (slash != std::string::npos && slash > 0) platform::files::makeFolders(file.substr(0, slash));
  platform::files::replaceFile(file, bytes);
}

}  // namespace sorvenix::kit::answer_cache
