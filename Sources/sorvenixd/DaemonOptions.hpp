// The options of sorvenixd: the application it runs as, and the index
// session's options as index mode takes them.
//
//   sorvenixd [--app NAME] [--root PATH] [--index FILE] [--rebuild] [--threads N] [--no-watch]
//
// Plain values; reading looks at the current directory and the file system
// only as index mode's options do (relative paths, the canonical root).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "app/AppIdentity.hpp"
#include "app/Options.hpp"

namespace sorvenix::daemon {

struct DaemonOptions {
  // The application served: the one `sorvenix-cli mcp` and `plugin install`
  // serve by default, or the one --app names (with the identity mcp gives
  // such a name, so both agree on its bus name and data folder).
  app::AppIdentity app;
  // --root, --index, --rebuild, --threads and --no-watch, with the defaults
  // "/" and the application's own index file (app::AppHome::indexFile, in
  // its data folder): index mode's file is index mode's alone.
  app::Options index;

  // The options of `arguments` (those after the program name), serving
  // `current` unless --app names another; nullopt for a usage error (an
  // unknown word, a missing value, an application name that cannot be a folder
  // name, --limit, which only index mode's REPL has), with `fault` (when
  // given) set to what is wrong; left empty for a request for help.
  static std::optional<DaemonOptions> read(std::span<const std::string> arguments, app::AppIdentity current,
                                           std::string* fault = nullptr);

  // The usage text, "\n"-terminated.
  static std::string usageText();
};

}  // namespace sorvenix::daemon
