/*
 * Reads bundle files through a size-limited reader and shortens decoding errors for display.
 */
#include "plugin-host/BundleFiles.hpp"

#include "Platform/Files/ReadFile.hpp"

namespace sorvenix::host {

std::optional<std::string> readBundleFile(const std::string& path) {
  return platform::files::readRegularFile(path, maxBundleJSONBytes);
}

std::string decodingProblem(const kit::RPCError& error) {
  constexpr std::string_view prefix = "invalid params: ";
  const std::string& message = error.message();
  if (message.starts_with(prefix)) return message.substr(prefix.size());
  // A message without the prefix is passed on whole.
  return message;
}

}  // namespace sorvenix::host
