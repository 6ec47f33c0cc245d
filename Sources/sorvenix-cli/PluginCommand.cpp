// The plug-in commands' dispatcher and usage text.
#include "sorvenix-cli/PluginCommand.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

// These words take no value. A new flag must be added here, or parse() will take the argument
// after it as its value.
bool isFlag(const std::string& argument) { return argument == "--quiet" || argument == "--yes"; }

// "~" and "~/..." expanded, made absolute against `cwd`, "." and ".."
// removed, no trailing "/".
std::string standardized(const std::string& given, const std::string& home, const std::string& cwd) {
  std::string path = given;
  // With the home "/home/u", "~/a" becomes "/home/u" plus "/a". "~name" is not expanded and counts
  // as a relative path.
  if (path == "~" || path.starts_with("~/")) path = home + path.substr(1);
  std::filesystem::path absolute =
      path.starts_with("/") ? std::filesystem::path(path) : std::filesystem::path(cwd) / path;
  // Works on the text alone: the path needn't exist, which `new` relies on, and symbolic links
  // aren't followed. "/a/b/../c/" becomes "/a/c/" and the loop then drops the last slash; the size
  // test keeps "/" itself.
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.ends_with('/')) normal.pop_back();
  return normal;
}

// The lookup can fail, for instance when the directory has been deleted. "/" then stands in, so
// that relative paths still become absolute.
std::string currentDirectory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string("/") : cwd.string();
}

// Ends the process without running static destructors: `run` leaves the
// host's threads behind, and ":help" ends it from inside the loop.
[[noreturn]] void end(int status) {
  // _exit doesn't flush the stdio buffers, so output still held there would be lost without these
  // two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

// A file-system failure without the library's wording ("filesystem error:
// cannot create directories: <reason> [<path>]"): the path or paths it
// concerns, then the system's reason.
std::string describe(const std::filesystem::filesystem_error& error) {
  // An operation on two paths, such as a copy or a rename, shows both with an arrow between them;
  // an error that carries no path shows the reason alone.
  std::string where = error.path1().string();
  if (!error.path2().empty()) where += " \u2192 " + error.path2().string();
  return where.empty() ? error.code().message() : where + ": " + error.code().message();
}

// Standard output is flushed first, so that results printed earlier appear before the error. The
// message then goes straight to the descriptor: write() may take only part of it, so the loop goes
// on from where it stopped and gives up on an error instead of spinning.
void writeError(const std::string& message) {
  const std::string line = localized("error: ", "sorvenix-cli plugin: before an error's message") + message + "\n";
  std::fflush(stdout);
  for (std::size_t at = 0; at < line.size();) {
    const ssize_t written = ::write(STDERR_FILENO, line.data() + at, line.size() - at);
    if (written <= 0) break;
    at += static_cast<std::size_t>(written);
  }
}

}  // namespace

// The first argument is the word, whatever it looks like; the rest may come in any order. "install
// p --app X --yes" in "/w" gives the word "install", the path "/w/p", the option "--app" with "X"
// and the flag "--yes".
std::optional<PluginCommand::Invocation> PluginCommand::parse(const std::vector<std::string>& arguments,
                                                              const std::string& home, const std::string& cwd) {
  if (arguments.empty()) return std::nullopt;
  Invocation invocation;
  invocation.word = arguments[0];
  std::vector<std::string> positionals;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Must be tested before the general "--" case, which would otherwise treat a flag as an option
    // with a value.
    if (isFlag(argument)) {
      invocation.flags.insert(argument);
    } else if (argument.starts_with("--")) {
      if (i + 1 == arguments.size()) return std::nullopt;
      invocation.options[argument] = arguments[++i];
    } else {
      positionals.push_back(argument);
    }
  }
  if (positionals.size() != 1) return std::nullopt;
  invocation.path = standardized(positionals[0], home, cwd);
  return invocation;
}

// Each command reports failure by throwing, and the handlers here turn that into a message and
// status 1. usage() and end() leave the process directly, so neither returns to this function.
void PluginCommand::main(const std::vector<std::string>& arguments) {
  const std::optional<Invocation> invocation = parse(arguments, platform::paths::home(), currentDirectory());
  if (!invocation) usage();
  // usage() doesn't return, so the invocation is present from here on.
  const Invocation& call = *invocation;
  try {
    if (call.word == "new") {
      newProject(call.path, call.options);
    } else if (call.word == "pack") {
      pack(call.path, call.options);
    } else if (call.word == "check") {
      check(call.path);
    } else if (call.word == "install") {
      install(call.path, call.options, call.flags.contains("--yes"));
    } else if (call.word == "run") {
      run(call.path, call.options, call.flags.contains("--quiet"));
    } else {
      // parse() accepts any word, so an unknown one is caught only here, after its path and
      // options were read.
      usage();
    }
  } catch (const std::filesystem::filesystem_error& error) {
    // filesystem_error derives from std::exception, so its handler has to stand first for
    // describe() to be used.
    writeError(describe(error));
    end(1);
  } catch (const std::exception& error) {
    writeError(error.what());
    end(1);
  } catch (...) {
    writeError(localized("unknown error", "sorvenix-cli plugin: an error without a description"));
    end(1);
  }
  end(0);
}

// Only the sentences are looked up for translation. The command lines and option names stay
// literal, because they must be typed exactly so.
std::string PluginCommand::usageText() {
  const auto text = [](std::string_view english, std::string_view comment) { return localized(english, comment); };
  // Each line break of a looked-up sentence keeps the sentence's indent.
  const auto indented = [](std::string sentence, const std::string& indent) {
    std::string out;
    for (char c : sentence) {
      out.push_back(c);
      if (c == '\n') out += indent;
    }
    return out;
  };
  // Both strings begin with the line feed, so a piece starts its own line and the text ends
  // without one until the return adds it.
  const std::string six = "\n      ";
  const std::string eight = "\n        ";
  std::string usage = text("usage:", "sorvenix-cli: before its command lines");
  usage += "\n  sorvenix-cli plugin new <dir> --id <reverse.dns.id> [--name NAME] [--modifier WORD] [--sdk PATH]" + six;
  usage += text("A new plugin: a CMake project with plugin.json, Info.plist and a first query.",
                "plugin usage: what plugin new does");
  usage += "\n  sorvenix-cli plugin pack <dir> [--executable FILE] [--output FILE.sorplugin] [--sign KEY.pem]" + six;
  usage += indented(text("Build it, lay out the .sorvenixplugin bundle, sign it with the sandbox entitlement (ad hoc,\n"
                         "or with an Ed25519 key), run the checks Sorvenix runs at install, and zip it into\n"
                         "<id>.sorplugin: the file to share (sorvenix-cli plugin install FILE installs it).",
                         "plugin usage: what plugin pack does (keep the two line breaks)"),
                    "      ");
  usage += "\n  sorvenix-cli plugin check <bundle|archive>" + six;
  usage += text("The install checks, and what the signature says.", "plugin usage: what plugin check does");
  usage += "\n  sorvenix-cli plugin install <bundle|archive> [--app NAME] [--yes]" + six;
  usage += text("Install it into Sorvenix, after showing what it asks for.", "plugin usage: what plugin install does");
  usage += "\n  sorvenix-cli plugin run <dir|bundle|archive> [--index FILE] [--quiet]" + six;
  usage += text("Start it with Sorvenix's index (packing a package first) and read commands from stdin:",
                "plugin usage: what plugin run does");
  // The left parts are padded to 26 characters so that the descriptions line up. The line of file
  // changes is longer than that and stands out of the column.
  usage += eight + "<text>                    " +
           text("a query (the modifier is added if missing)", "plugin usage: typing a query in plugin run");
  usage += eight + ":initial  :resync [why]   " +
           text("ask an indexer to list, or to check its index", "plugin usage: the :initial and :resync commands");
  usage +=
      eight + ":created|:modified|:removed <path>   " + text("a file change", "plugin usage: the file change commands");
  usage += eight + ":power battery|ac [save]  " + text("a power change", "plugin usage: the :power command");
  usage += eight + ":action <id> [file…]      " +
           text("run one of its actions (asks for input if it takes some)", "plugin usage: the :action command");
  usage += eight + "<modifier>:<text>         " +
           text("run the action claiming that modifier (ask: …)", "plugin usage: typing an action's modifier");
  usage += eight + ":trace                    " +
           text("messages on or off;  :q quits", "plugin usage: the :trace and :q commands");
  usage += six + text("Messages to and from the plugin are printed (→ sent, ← received).",
                      "plugin usage: what the trace shows");
  return usage + "\n";
}

void PluginCommand::usage() {
  // fputs adds no line feed, and the text already ends in one; end() does the flushing.
  std::fputs(usageText().c_str(), stdout);
  end(2);
}

}  // namespace sorvenix::cli
