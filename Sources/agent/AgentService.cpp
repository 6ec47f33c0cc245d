#include "agent/AgentService.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "Platform/Localization/Localized.hpp"

namespace sorvenix::agent {

using platform::localization::localized;

namespace {

// 16 bytes from the kernel's cryptographic source.
std::array<unsigned char, 16> randomBytes() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

// An RFC 4122 version 4 UUID in upper-case hexadecimal.
std::string randomUUID() {
  auto bytes = randomBytes();
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  char digits[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    text.append(digits, 2);
  }
  return text;
}

}  // namespace

AgentService::AgentService(std::string appName, IndexSource index, std::function<bool()> isReady,
                           std::shared_ptr<AgentPlugins> plugins, std::function<Policy()> policy,
                           std::function<void(const std::string&)> log)
    : appName(std::move(appName)),
      index_(std::move(index)),
      isReady_(std::move(isReady)),
      plugins_(std::move(plugins)),
      policy_(std::move(policy)),
      log_(std::move(log)) {}

std::string AgentService::grant(std::optional<std::string> client) {
  std::string token = randomUUID();
  std::lock_guard guard(lock_);
  tokens_[token] = std::move(client);
  return token;
}

void AgentService::revoke(const std::string& token) {
  std::lock_guard guard(lock_);
  tokens_.erase(token);
}

std::optional<std::optional<std::string>> AgentService::clientOf(const std::string& token) {
  std::lock_guard guard(lock_);
  const auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

bool AgentService::filesOff(const std::optional<std::string>& client) {
  return client && plugins_ && !plugins_->readsFiles(*client);
}

std::string AgentService::noFiles(const std::string& client) {
  const std::string name = plugins_ ? plugins_->name(client).value_or(client) : client;
  return localized(
      "Files aren't among the sources of {0}, which started this agent; the user can turn them on in Sorvenix › "
      "Settings › Plugins › {0}.",
      "Told to AI agents: a plugin's name. Sources, Files, Settings › Plugins as the app names them", {name});
}

AgentFile AgentService::file(const std::string& path, bool isDir) {
  AgentFile file;
  file.path = path;
  file.kind = !isDir ? "file" : path.ends_with(".app") ? "app" : "folder";
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return file;
  file.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  if (!isDir) file.size = static_cast<std::int64_t>(info.st_size);
  return file;
}

}  // namespace sorvenix::agent
