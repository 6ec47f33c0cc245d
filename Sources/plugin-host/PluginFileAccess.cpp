#include "plugin-host/PluginFileAccess.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <random>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "plugin-host/TextExtraction/TextExtractor.hpp"
#include "plugin-host/TextExtraction/TextHelper.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {

namespace {

// A uniformly random number in 1 ... 2^32-1, in lower-case base 36.
std::string newSession() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> draw(1, UINT32_MAX);
  std::uint32_t value = draw(device);
  std::string digits;
  while (value > 0) {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  }
  return digits;
}

// Where the entry `path` names lies, the entry itself not followed: its
// folder's real path and its name. Names "." and ".." and a trailing "/"
// leave nothing to keep unfollowed, so the whole path is resolved.
std::optional<std::string> entryLocation(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return platform::paths::realPath(path);
  const auto folder = platform::paths::realPath(slash == 0 ? "/" : path.substr(0, slash));
  if (!folder) return std::nullopt;
  return (*folder == "/" ? "" : *folder) + "/" + name;
}

// Where the file `path` would be, had it not gone missing: the real path of
// its deepest part that is there, and the missing names after it. Nothing
// when the whole path is there, when it takes "." or ".." after the part
// that is there, or when that part cannot be looked at or resolved (a link
// that leads nowhere is there, yet leads nowhere known).
std::optional<std::string> missingLocation(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string there = path;
  std::string missing;
  for (;;) {
    struct stat info {};
    if (::lstat(there.c_str(), &info) == 0) break;
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    while (there.size() > 1 && there.back() == '/') there.pop_back();
    const std::size_t slash = there.rfind('/');
    const std::string name = there.substr(slash + 1);
    if (name == "." || name == "..") return std::nullopt;
    if (!name.empty()) missing = missing.empty() ? name : name + "/" + missing;
    there.resize(slash == 0 ? 1 : slash);
  }
  if (missing.empty()) return std::nullopt;
  const auto real = platform::paths::realPath(there);
  if (!real) return std::nullopt;
  return (*real == "/" ? "" : *real) + "/" + missing;
}

}  // namespace

PluginFileAccess::PluginFileAccess(IndexSource index, Exclusion isExcluded, std::function<bool()> isReady)
    : index_(std::move(index)), isReady_(std::move(isReady)), session_(newSession()) {
  setExclusion(std::move(isExcluded));
}

bool PluginFileAccess::isExcluded(const std::string& path) const {
  const Exclusion test = exclusion();
  return test(path);
}

PluginFileAccess::Exclusion PluginFileAccess::exclusion() const {
  std::shared_ptr<const Exclusion> test;
  {
    std::lock_guard guard(mutex_);
    test = isExcluded_;
  }
  return *test;
}

void PluginFileAccess::setExclusion(Exclusion isExcluded) {
  if (!isExcluded) isExcluded = [](const std::string&) { return false; };
  auto test = std::make_shared<const Exclusion>(std::move(isExcluded));
  std::lock_guard guard(mutex_);
  isExcluded_ = std::move(test);
}

std::string PluginFileAccess::resolvePath(const std::string& path) {
  return platform::paths::resolved(platform::paths::expandingTilde(path));
}

bool PluginFileAccess::covers(const std::string& root, const std::string& path) {
  if (root == "/" || root == path) return true;
  if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  return root.back() == '/' || path[root.size()] == '/';
}

bool PluginFileAccess::coversAny(const std::vector<std::string>& roots, const std::string& path) {
  for (const auto& root : roots) {
    if (covers(root, path)) return true;
  }
  return false;
}

std::optional<std::string> PluginFileAccess::allowedLocation(const std::string& path,
                                                             const std::vector<std::string>& roots) const {
  if (roots.empty() || path.empty() || path.front() != '/') return std::nullopt;
  auto location = platform::paths::realPath(path);
  if (!location || !PluginFileAccess::coversAny(roots, *location) || isExcluded(*location)) return std::nullopt;
  return location;
}

bool PluginFileAccess::allows(const std::string& path, const std::vector<std::string>& roots) const {
  return allowedLocation(path, roots).has_value();
}

std::vector<kit::ResultItem> PluginFileAccess::validate(const std::vector<kit::ResultItem>& results,
                                                        const std::vector<std::string>& roots) const {
  std::vector<kit::ResultItem> kept;
  for (const auto& result : results) {
    if (result.path.empty() || result.path.front() != '/') continue;
    struct stat status {};
    if (::lstat(result.path.c_str(), &status) != 0) continue;
    // Judged where it leads, as allows() judges it; a link that leads
    // nowhere (there is nothing to read through it) by where it lies.
    auto location = platform::paths::realPath(result.path);
    if (!location) location = entryLocation(result.path);
    if (!location || !PluginFileAccess::coversAny(roots, *location) || isExcluded(*location)) continue;
    kept.push_back(result);
  }
  return kept;
}

kit::HostTextResult PluginFileAccess::text(const std::string& path, const std::vector<std::string>& roots,
                                           std::optional<std::int64_t> maxBytes, DocumentTextSource* helper) const {
  const auto location = allowedLocation(path, roots);
  if (!location) {
    // A file that is not there is no refusal: its answer says so, where it
    // would lie within the roots.
    const auto place = missingLocation(path);
    if (place && PluginFileAccess::coversAny(roots, *place) && !isExcluded(*place)) {
      throw TextExtractor::missingFile(path, helper != nullptr);
    }
    throw kit::RPCError::denied(
        platform::localization::localized("{0} is outside the plugin's scope",
                                          "A plugin asked for the text of a file it may not read (the path)", {path}));
  }
  return TextExtractor::text(*location, helper, maxBytes.value_or(defaultMaxBytes));
}

kit::HostTextResult PluginFileAccess::text(const std::string& path, const std::vector<std::string>& roots,
                                           std::optional<std::int64_t> maxBytes, const std::string& reader) const {
  std::optional<TextHelper::Caller> helper = TextHelper::bundledFor(TextHelper::Lane::plugins, reader);
  return text(path, roots, maxBytes, helper ? &*helper : nullptr);
}

}  // namespace sorvenix::host
