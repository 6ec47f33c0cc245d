/*
 * Learns the environment of the user's login shell by running it, and looks programs up in the
 * folders of a PATH. shared() chains the steps: loginShell picks the shell, current copies the
 * host's variables, and read runs the shell and lays what it prints over that copy. Inside read, a
 * random marker separates profile output from the variable list, readUntilExit gathers the output
 * under a deadline, and addEntry parses each entry. resolve needs no shell and works on whichever
 * table it is handed.
 */
#include "plugin-host/LoginEnvironment.hpp"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Files/ExecutableFile.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Platform/Text/Text.hpp"

extern char** environ;

namespace sorvenix::host {
namespace {

using Clock = std::chrono::steady_clock;
using platform::files::isExecutableFile;

// A token no profile prints by chance.
std::string freshMarker() {
  std::array<unsigned char, 12> bytes{};
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // No randomness: the token is still unlikely in a profile's output.
    const auto now = static_cast<unsigned long long>(Clock::now().time_since_epoch().count());
    // Spreads the 64-bit count over the 12 bytes, lowest byte first: byte 1 takes bits 8 to 15,
    // and bytes 8 to 11 repeat bytes 0 to 3 because the shift wraps at i % 8.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(now >> (i % 8 * 8));
  }
  // The token holds only lowercase letters, digits and hyphens, so read can put it into the shell
  // command without quoting.
  std::string marker = "sorvenix-login-environment-";
  char hex[3];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", byte);
    marker += hex;
  }
  return marker;
}

// Splits at the first equals sign, so "A=b=c" gives name A and value "b=c"; an entry without one,
// or with nothing before it, is skipped. A name already in the table takes the new value, which is
// how the shell's entries win in read.
void addEntry(LoginEnvironment::Environment& environment, std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos || equals == 0) return;
  environment.insert_or_assign(platform::text::repairUTF8(entry.substr(0, equals)),
                               platform::text::repairUTF8(entry.substr(equals + 1)));
}

// What the shell printed by the time it exited; nothing when it took longer
// than `deadline` allows.
std::optional<std::string> readUntilExit(int output, const platform::ProcessHandle& process,
                                         Clock::time_point deadline) {
  std::string text;
  char chunk[65536];
  bool ended = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Once the shell has exited, read only what is already in the pipe: a
    // program its profile left in the background may hold the pipe open.
    if (!ended && left.count() <= 0) return std::nullopt;
    std::array<pollfd, 2> polled{{{output, POLLIN, 0}, {process.descriptor(), POLLIN, 0}}};
    const int ready = ::poll(polled.data(), ended ? 1 : 2, ended ? 0 : static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    // When output and exit are both ready, the data is read first. A hang-up also sets revents,
    // and the read then returns 0, which ends the loop with the text so far.
    if (polled[0].revents != 0) {
      const ssize_t n = ::read(output, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (ended) return text;  // nothing more waiting
    // The exit alone does not end the loop: another pass polls the pipe with a zero timeout, so
    // bytes written just before the exit are still collected.
    if (polled[1].revents != 0) ended = true;
  }
}

}  // namespace

const LoginEnvironment::Environment& LoginEnvironment::shared() {
  static const Environment environment = read(loginShell(), current(), readLimit);
  return environment;
}

LoginEnvironment::Environment LoginEnvironment::current() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) addEntry(environment, *entry);
  return environment;
}

std::string LoginEnvironment::loginShell() {
  if (const char* shell = std::getenv("SHELL"); shell != nullptr && isExecutableFile(shell)) return shell;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 ? size : 16384));
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 even when the user has no entry; only found tells the two apart. pw_shell
  // points into buffer, so the return below copies it into a string before buffer goes away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_shell != nullptr && isExecutableFile(found->pw_shell)) {
    return found->pw_shell;
  }
  return "/bin/zsh";
}

std::vector<std::string> LoginEnvironment::entries(const Environment& environment) {
  std::vector<std::string> list;
  list.reserve(environment.size());
  for (const auto& [name, value] : environment) list.push_back(name + "=" + value);
  return list;
}

LoginEnvironment::Environment LoginEnvironment::read(const std::string& shell, const Environment& host,
                                                     std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  const std::string marker = freshMarker();
  platform::SpawnOptions options;
  options.program = shell;
  // printf adds no newline, so the first entry begins right after the marker. env -0 ends each
  // entry with a NUL, which keeps values containing line feeds whole.
  options.arguments = {"-l", "-c", "printf '%s' " + marker + "; exec /usr/bin/env -0"};
  options.environment = entries(host);
  options.newProcessGroup = true;
  options.input = platform::ChildStream::null;
  options.output = platform::ChildStream::pipe;
  options.error = platform::ChildStream::null;

  platform::SpawnedProcess spawned;
  try {
    spawned = platform::spawn(options, platform::globalQueue(platform::QoS::defaultQoS), [](int) {});
  } catch (const std::system_error&) {
    return host;
  }
  const std::optional<std::string> printed = readUntilExit(spawned.output.get(), *spawned.process, deadline);
  if (!printed) {
    spawned.process->signalGroup(SIGKILL);
    return host;
  }
  const std::size_t start = printed->find(marker);
  if (start == std::string::npos) return host;

  Environment environment = host;
  const std::string_view listed = std::string_view(*printed).substr(start + marker.size());
  // With A=1, NUL, B=2, NUL listed, the entries are cut at 0 to 3 and 4 to 7; at then becomes 8,
  // the size, and the loop ends. A last entry without its NUL runs to the end of the text.
  for (std::size_t at = 0; at < listed.size();) {
    std::size_t end = listed.find('\0', at);
    if (end == std::string_view::npos) end = listed.size();
    addEntry(environment, listed.substr(at, end - at));
    at = end + 1;
  }
  return environment;
}

std::optional<std::string> LoginEnvironment::resolve(std::string_view command, const Environment& environment) {
  if (command.starts_with('/')) {
    std::string path(command);
    if (isExecutableFile(path)) return path;
    return std::nullopt;
  }
  const auto path = environment.find("PATH");
  const std::string_view folders = path != environment.end() ? std::string_view(path->second) : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(at, end - at);
    at = end + 1;
    // A relative folder would name one place here and another in the
    // program's own working folder.
    if (!folder.starts_with('/')) continue;
    std::string candidate = std::string(folder) + "/" + std::string(command);
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace sorvenix::host
