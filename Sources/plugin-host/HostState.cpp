#include "plugin-host/HostState.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"

namespace sorvenix::host {
namespace {

constexpr std::size_t maxStateBytes = std::size_t{64} << 20;

std::string statePath(const std::string& folder) { return folder + "/" + hostStateFileName; }

}  // namespace

std::optional<HostState> readHostState(const std::string& folder) {
  const auto bytes = platform::files::readRegularFile(statePath(folder), maxStateBytes);
  if (!bytes) return std::nullopt;
  try {
    return kit::decodeText<HostState>(*bytes);
  } catch (const kit::RPCError&) {
    return std::nullopt;
  }
}

bool writeHostState(const std::string& folder, const HostState& state) {
  const auto json = kit::encode(state);
  if (!json) return false;
  if (platform::files::makeFolders(folder) != 0) return false;
  return platform::files::replaceFile(statePath(folder), *json) == 0;
}

}  // namespace sorvenix::host
