/*
 * Builds the D-Bus service file from the options the daemon runs with, and writes it only when the
 * one on disk differs. serviceFileText composes the text and touches no file; writeServiceFile
 * decides whether a file is due, and turns each outcome worth logging into one line.
 */
#include "sorvenixd/ServiceFile.hpp"

#include <cstring>
#include <filesystem>
#include <vector>

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "app/AppHome.hpp"

namespace sorvenix::daemon {
namespace {

// One argument as the bus's Exec line reads it: in single quotes, a quote
// inside closing, escaped and reopening them.
std::string quoted(const std::string& argument) {
  // For example, it's becomes 'it'\''s'.
  std::string text = "'";
  for (const char c : argument) {
    if (c == '\'') {
      text += "'\\''";
    } else {
      text += c;
    }
  }
  return text + "'";
}

}  // namespace

std::optional<std::string> serviceFileText(const DaemonOptions& options, const std::string& program) {
  // Every value is spelled out, defaults too, so that a start by the bus does not depend on what
  // the defaults are then. --rebuild is not carried over.
  std::vector<std::string> command{program,
                                   "--app",
                                   options.app.name,
                                   "--root",
                                   options.index.root,
                                   "--index",
                                   options.index.indexURL,
                                   "--threads",
                                   std::to_string(options.index.threads)};
  if (!options.index.watch) command.emplace_back("--no-watch");
  std::string exec;
  for (const std::string& argument : command) {
    // A line break would end the Exec line early and let the rest be read as a line of its own.
    if (argument.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    exec += (exec.empty() ? "" : " ") + quoted(argument);
  }
  return "# Written by sorvenixd --app: the session bus starts this application from it.\n"
         "[D-BUS Service]\nName=" +
         app::AppHome(options.app).applicationId() + "\nExec=" + exec + "\n";
}

std::optional<std::string> writeServiceFile(const DaemonOptions& options, const std::string& program) {
  const app::AppHome home(options.app);
  if (home.applicationId() == app::AppIdentity::defaultBundleId) return std::nullopt;
  const std::string file = home.serviceFile();
  const std::optional<std::string> text = serviceFileText(options, program);
  if (!text) return "no D-Bus service file for " + options.app.name + ": its command holds a line break";
  // At most 65536 bytes are read for the comparison. The text holds a value here, so a read that
  // gives none counts as different and the file is written.
  if (platform::files::readRegularFile(file, 1 << 16) == text) return std::nullopt;
  const std::string folder = std::filesystem::path(file).parent_path();
  int error = platform::files::makeFolders(folder);
  // Skipped when the folder could not be made, so the message below carries the first error.
  if (error == 0) error = platform::files::replaceFile(file, *text);
  if (error != 0) return "cannot write " + file + ": " + std::strerror(error);
  return "wrote " + file + ": the session bus starts " + options.app.name + " from it";
}

}  // namespace sorvenix::daemon
