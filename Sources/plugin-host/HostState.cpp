/*
 * Keeps the host's remembered state as one JSON file in a folder. A read sorts its outcome into
 * missing, damaged or decoded, so a caller can tell a first launch from a file worth keeping.
 * Moving a damaged file aside has to come before the next write, which replaces whatever is at
 * that path.
 */
#include "plugin-host/HostState.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Files/SetAside.hpp"

namespace sorvenix::host {
namespace {

constexpr std::size_t maxStateBytes = std::size_t{64} << 20;

}  // namespace

std::string hostStatePath(const std::string& folder) { return folder + "/" + hostStateFileName; }

SavedHostState readHostState(const std::string& folder) {
  const std::string path = hostStatePath(folder);
  struct stat info {};
  // lstat doesn't follow links, so a dangling one counts as present; only ENOENT means missing,
  // and other errors go on to the read.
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
  const auto aside = platform::files::setAside(hostStatePath(folder), folder + "/" + base);
  if (!aside) return std::nullopt;
  // Drops the folder and its slash, leaving the bare file name.
  return aside->substr(folder.size() + 1);
}

bool writeHostState(const std::string& folder, const HostState& state) {
  const auto json = kit::encode(state);
  if (!json) return false;
  if (platform::files::makeFolders(folder) != 0) return false;
  return platform::files::replaceFile(hostStatePath(folder), *json) == 0;
}

}  // namespace sorvenix::host
