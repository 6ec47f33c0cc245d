#include "plugin-host/HostState.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"

namespace sorvenix::host {
namespace {

constexpr std::size_t maxStateBytes = std::size_t{64} << 20;
constexpr int maxSetAsideAttempts = 100;

}  // namespace

std::string hostStatePath(const std::string& folder) { return folder + "/" + hostStateFileName; }

SavedHostState readHostState(const std::string& folder) {
  const std::string path = hostStatePath(folder);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) return {};
  const auto bytes = platform::files::readRegularFile(path, maxStateBytes);
  if (!bytes) return {SavedHostState::Kind::damaged};
  try {
    return {SavedHostState::Kind::read, kit::decodeText<HostState>(*bytes)};
  } catch (const kit::RPCError&) {
    return {SavedHostState::Kind::damaged};
  }
}

std::optional<std::string> setAsideDamagedHostState(const std::string& folder,
                                                    std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = std::string(hostStateFileName) + ".damaged-" + stamp;
  for (int attempt = 1; attempt <= maxSetAsideAttempts; ++attempt) {
    const std::string name = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // Never over an earlier damaged file.
    if (::renameat2(AT_FDCWD, hostStatePath(folder).c_str(), AT_FDCWD, (folder + "/" + name).c_str(),
                    RENAME_NOREPLACE) == 0) {
      return name;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

bool writeHostState(const std::string& folder, const HostState& state) {
  const auto json = kit::encode(state);
  if (!json) return false;
  if (platform::files::makeFolders(folder) != 0) return false;
  return platform::files::replaceFile(hostStatePath(folder), *json) == 0;
}

}  // namespace sorvenix::host
