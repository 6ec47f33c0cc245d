/*
 * Converts path text between the form people type, a standard form and a short one for display.
 * Expanding and abbreviating the tilde both strip the home folder's trailing slashes first, so
 * "/home/u/" and "/home/u" behave alike. Resolving asks the file system and falls back to the
 * purely lexical form when that fails.
 */
#include "Platform/Paths/PathNames.hpp"

#include "Platform/Paths/Paths.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

namespace sorvenix::platform::paths {
namespace {

// Unlike lastPathComponent, this turns "/" into "", so that a root home joined with "/x" gives
// "/x" and not "//x".
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string expandingTilde(std::string_view path, std::string_view home) {
  if (path.empty() || path[0] != '~' || (path.size() > 1 && path[1] != '/')) return std::string(path);
  std::string result(withoutTrailingSlashes(home));
  // A root home was stripped to nothing, so a lone "~" needs its slash back.
  if (path.size() == 1) return result.empty() ? std::string("/") : result;
  result.append(path.substr(1));
  return result;
}

std::string expandingTilde(std::string_view path) {
  // Tested here as well, so that the home folder is looked up only for paths that may need it.
  if (path.empty() || path[0] != '~') return std::string(path);
  return expandingTilde(path, home());
}

std::string standardized(std::string_view path) {
  const bool absolute = !path.empty() && path[0] == '/';
  // Views into the caller's text, which stay valid while `path` itself is cut shorter.
  std::vector<std::string_view> segments;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    // In a relative path ".." stays: what it undoes depends on where it is used.
    if (segment == ".." && absolute) {
      // At the root there is nothing to remove and ".." just vanishes: "/a/../../b" gives "/b".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i != 0) result.push_back('/');
    result.append(segments[i]);
  }
  return result;
}

std::optional<std::string> realPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

std::string resolved(const std::string& path) {
  if (auto real = realPath(path)) return *real;
  return standardized(path);
}

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.size() <= 1) return std::string(path);
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  return std::string(path.substr(path.rfind('/') + 1));
}

std::string abbreviatingWithTilde(std::string_view path, std::string_view home) {
  home = withoutTrailingSlashes(home);
  if (home.empty()) return std::string(path);
  if (path == home) return "~";
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

}  // namespace sorvenix::platform::paths
