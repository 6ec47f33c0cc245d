/*
 * Takes names off the end of a path's text by searching backwards for the last slash or dot.
 */
#include "Platform/Paths/PathComponents.hpp"

namespace sorvenix::platform::paths {

std::string lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // "///" has also shrunk to "/" here; cutting after that slash would leave an empty name.
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
  const std::string name = lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace sorvenix::platform::paths
