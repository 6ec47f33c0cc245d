// LoginEnvironment: the environment of the user's login shell, for the
// programs the host starts for plug-ins, and finding programs on its PATH.
//
// shared() is learnt once per process, on first use: the host's own
// environment with the login shell's entries laid over it (the shell's
// values win). The shell is $SHELL when that names an executable file, else
// the user's shell from the password database when it does, else
// "/bin/zsh". It runs as `SHELL -l -c 'printf MARKER; exec /usr/bin/env
// -0'` with standard input and error on the null device, in a process group
// of its own. Only what follows the marker is read, so whatever the profile
// prints cannot pass for an entry. A shell that cannot be started, prints
// no marker, fails, or has not finished within readLimit (its whole group
// is then killed) leaves the host's environment unchanged; nothing is
// reported.
//
// resolve finds an executable: a command starting with "/" is itself, when
// it is an executable file; any other command (a slash inside it changes
// nothing) is looked for in the folders of the environment's PATH, or of
// "/usr/bin:/bin" without one, empty entries skipped, first hit wins.
//
// Threads: shared() may be called from any thread; its first callers wait
// for the one computation. read and resolve are thread-safe.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::host {

struct LoginEnvironment {
  LoginEnvironment() = delete;

  // Name to value; names and values are UTF-8 text (ill-formed bytes
  // replaced), names never hold "=".
  using Environment = std::map<std::string, std::string>;

  // How long the login shell may take before the host's own environment is
  // used instead.
  static constexpr std::chrono::seconds readLimit{10};

  // The login environment, learnt on first use with the shell chosen above.
  static const Environment& shared();

  // The path of an executable for command, or nothing.
  static std::optional<std::string> resolve(std::string_view command, const Environment& environment);

  // One reading as shared() makes it, with the shell and the time limit
  // given: host with the entries that `shell` printed after the marker laid
  // over it, or host itself. Blocks for up to about `limit`.
  static Environment read(const std::string& shell, const Environment& host, std::chrono::milliseconds limit);

  // This process's environment (entries without "=" skipped).
  static Environment current();

  // The shell of shared(): $SHELL or the password database's, when it is an
  // executable file, else "/bin/zsh".
  static std::string loginShell();

  // Entries as posix_spawn takes them: "NAME=value", in the table's order.
  static std::vector<std::string> entries(const Environment& environment);
};

}  // namespace sorvenix::host
