/*
 * Splits the daemon's command line in two: the application's name is taken here, and the remaining
 * words go in their order to the index options' own reader. That reader runs last, because its
 * default index file depends on the application chosen. Both stages report through the same fault
 * string.
 */
#include "sorvenixd/DaemonOptions.hpp"

#include <vector>

#include "app/AppHome.hpp"

namespace sorvenix::daemon {
namespace {

// The name becomes a folder of the data folder: one path component.
bool isFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::optional<DaemonOptions> DaemonOptions::read(std::span<const std::string> arguments, app::AppIdentity current,
                                                 std::string* fault) {
  const auto refuse = [fault](std::string what) -> std::optional<DaemonOptions> {
    if (fault) *fault = std::move(what);
    return std::nullopt;
  };
  DaemonOptions options{std::move(current), {}};
  std::vector<std::string> indexArguments;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--app") {
      // The size test comes first, so a trailing --app is refused without reading past the end.
      if (i + 1 >= arguments.size() || !isFolderName(arguments[i + 1])) {
        return refuse("--app needs a name that can be a folder name");
      }
      // Stepping i consumes the name; a later --app replaces an earlier one.
      options.app = app::AppIdentity::named(arguments[++i]);
    } else if (word == "--limit") {
      return refuse("--limit is not a daemon option: only index mode (sorvenix-cli) prints result lines");
    } else {
      indexArguments.push_back(word);
    }
  }
  // Read after the loop, so the default index file follows --app wherever it stands: "--no-watch
  // --app Notes" passes on "--no-watch" and uses the index file of Notes.
  std::optional<app::Options> index =
      app::Options::read(indexArguments, app::AppHome(options.app).indexFile(), fault);
  if (!index) return std::nullopt;
  options.index = std::move(*index);
  return options;
}

std::string DaemonOptions::usageText() {
  return "usage: sorvenixd [--app NAME] [--root PATH] [--index FILE] [--rebuild] [--threads N] [--no-watch]\n\n"
         "Runs Sorvenix for AI agents and plug-ins: keeps the file-name index of the root current, hosts the\n"
         "plug-ins and serves agent.sock in the application's data folder until SIGTERM or SIGINT.\n";
}

}  // namespace sorvenix::daemon
