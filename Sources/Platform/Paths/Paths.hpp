// The user's folders: home and the XDG base folders, and the private
// per-user temporary folder. Environment values that are unset, empty or not
// absolute fall back to the XDG defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvenix::platform::paths {

// $HOME, else the password database's home folder, else "/".
std::string home();

// $XDG_DATA_HOME, else ~/.local/share (stands in for Application Support).
std::string dataHome();

// The entries of $XDG_DATA_DIRS (else "/usr/local/share:/usr/share"), in
// order, without trailing slashes; empty entries dropped, relative ones kept
// (a caller that reads only absolute folders drops them).
std::vector<std::string> dataDirs();

// $XDG_CACHE_HOME, else ~/.cache.
std::string cacheHome();

// $XDG_CONFIG_HOME, else ~/.config.
std::string configHome();

// $XDG_STATE_HOME, else ~/.local/state (logs and history: stands in for
// Library/Logs).
std::string stateHome();

// The private temporary folder: $XDG_RUNTIME_DIR/sorvenix, else
// /tmp/sorvenix-<uid>. Created with mode 0700 when missing. Refused (nullopt,
// errno set) when it is a link, not a folder, owned by another user, or open
// to group or others.
std::optional<std::string> privateTemporaryFolder();

// The running program's executable file, links resolved (/proc/self/exe);
// nullopt when the kernel does not tell.
std::optional<std::string> runningExecutable();

}  // namespace sorvenix::platform::paths
