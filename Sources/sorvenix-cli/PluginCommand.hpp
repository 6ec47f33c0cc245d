// PluginCommand: `sorvenix-cli plugin <word> <path> [options]`, the plug-in
// developer's commands: scaffold a project (new), build and archive it
// (pack), run the install checks (check), install it into the desktop
// application's plug-ins folder (install), and try it in a scratch host
// that reads commands and queries from standard input (run).
//
// Results go to standard output, errors to standard error as "error: " and
// the message (a file-system failure as its path and the system's reason,
// not the library's text). Exit status 0: done (a declined install and a run
// ended by end of input or ":q" too); 1: a command threw; 2: a usage error
// (the usage text on standard output); 128 + the signal: an install
// interrupted before it began installing (InstallInterrupts.hpp).
//
// A plug-in project is a CMake project built against the plug-in kit's SDK
// (the CMake package SorvenixPluginKit); a folder holding "CMakeLists.txt"
// is a project. The SDK's default is the one installed with this program,
// or, for a program run from its build tree, that build's (defaultSDK).
//
// Threads: main() and the commands run on the calling thread and block it;
// `run` also prints from the host's threads (its log and trace, an action's
// panel) and reads the answer to an action's question on one of them while
// the calling thread waits.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Security/Verifier/SignatureReport.hpp"
#include "plugin-host/ActionRecords.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PluginHost.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/protocol/ActionMessages.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"

namespace sorvenix::core {
class FileIndex;
}

namespace sorvenix::cli {

struct PluginCommand {
  PluginCommand() = delete;

  // Option names with their two leading hyphens ("--id") to their values.
  using Options = std::map<std::string, std::string>;

  // A parsed command line.
  struct Invocation {
    std::string word;             // "new", "pack", "check", "install", "run" or another word
    Options options;              // the later of two values wins
    std::set<std::string> flags;  // "--quiet", "--yes"
    std::string path;             // the one positional: "~" expanded, absolute, normalised
    friend bool operator==(const Invocation&, const Invocation&) = default;
  };

  // The arguments after "plugin", parsed; nullopt for a usage error (no
  // arguments, an option name as the last argument, not exactly one
  // positional). "--quiet" and "--yes" are flags; every other "--name"
  // takes the next argument as its value, whatever it looks like; "-x" is
  // a positional. The word is not checked here. `home` and `cwd` complete
  // the path.
  static std::optional<Invocation> parse(const std::vector<std::string>& arguments, const std::string& home,
                                         const std::string& cwd);

  // Parses and runs one command, then ends the process (status 0, 1 or 2).
  [[noreturn]] static void main(const std::vector<std::string>& arguments);

  // The usage text, ending in a line feed.
  static std::string usageText();
  // Prints the usage text and ends the process with status 2.
  [[noreturn]] static void usage();

  // ---- new and pack (PluginNewPack.cpp).

  // `plugin new`: scaffolds a project into `folder` (C++ keeps the word
  // "new"). Without "--id" it ends in usage(). Throws PluginError::invalid
  // for an SDK path without the kit's package, and the packager's errors.
  static void newProject(const std::string& folder, const Options& options);
  // The modifier a name gives: its lower-case letters a to z, at most 12.
  static std::string defaultModifier(const std::string& name);
  // The plug-in kit's CMake package beside the program: the installed one
  // (<prefix>/lib/cmake/SorvenixPluginKit for <prefix>/bin/sorvenix-cli),
  // else the build tree's (build/sdk for build/bin/sorvenix-cli); the
  // installed one's path when neither holds the package.
  static std::string defaultSDK();

  // Where `plugin pack`'s "--output" sends the bundle and the archive: a
  // name with the archive extension names the archive, any other the bundle
  // folder; the other stays with the packager's default (absent).
  struct PackOutputs {
    std::optional<std::string> bundle;
    std::optional<std::string> archive;
    friend bool operator==(const PackOutputs&, const PackOutputs&) = default;
  };
  static PackOutputs packOutputs(const std::optional<std::string>& output);
  // `plugin pack`: builds, signs, checks and archives; prints the archive.
  static void pack(const std::string& folder, const Options& options);

  // ---- check (PluginCheck.cpp).

  // `plugin check`: prints the report, then verifies as an install would
  // and prints "ok: ...". An archive is unpacked into a private scratch
  // folder that is removed on every way out.
  static void check(const std::string& path);
  // The keywords a plug-in with the id `id` may not take in the application
  // `appName`, as that application's host counts them when it loads its
  // plug-ins: the query language's modifier words, and the keyword (the one
  // the user chose, where there is one) and action modifiers of every other
  // built-in and installed plug-in (PluginKeywords.cpp). Reads only.
  static std::set<std::string> keywordsInUse(const std::string& appName, const std::string& id);
  // For new and pack, which make the plug-in whatever the application holds
  // (another user's may not): the note that a keyword of `manifest` (its
  // own, or an action's) is in use in this program's application, so that
  // check and install refuse it there; nullopt when none is.
  static std::optional<std::string> keywordTakenNote(const host::PluginManifest& manifest);
  // The six report lines (no final line feed) for a manifest, its read
  // roots and its executable's signature.
  static std::string checkReport(const host::PluginManifest& manifest, const std::vector<std::string>& readRoots,
                                 const platform::security::SignatureReport& signature);

  // ---- install (PluginInstall.cpp).

  // `plugin install`: inspects, shows what the plug-in asks for, asks
  // "[y/N]" on standard input unless `yes`, installs into the plug-ins
  // folder of "--app" (else this program's application) and posts the
  // plugins-changed notification on the session bus; where that cannot be
  // posted, says that a running daemon must be restarted to load it. The
  // host's log lines go to standard error. A file-system failure says which
  // step failed and where, in the user's terms; an interrupt before the
  // install began removes the unpacked copy (InstallInterrupts.hpp).
  static void install(const std::string& path, const Options& options, bool yes);

  // ---- run (PluginRun.cpp, PluginRunLoop.cpp).

  // `plugin run`: packs a project, installs the plug-in into the scratch
  // host (cacheHome/sorvenix/plugin-run), starts its indexer, then runs the
  // command loop on standard input until ":q" or its end. Programs the
  // plug-ins launch are offered this program's "mcp" command (mcpServer()).
  // What the plug-in sends (results, errors, log lines, an action's panel
  // and questions) is shown with its controls written out (TerminalText.hpp).
  static void run(const std::string& path, const Options& options, bool quiet);
  // The index "--index" names, else the application's; an empty index
  // rooted at "/" when none loads (after a line saying so).
  static std::shared_ptr<core::FileIndex> loadIndex(const std::optional<std::string>& path);
  // A trace line as shown: its controls written out (TerminalText.hpp),
  // cut to its first 400 characters (as the user sees them) with "…"
  // appended when it is longer.
  static std::string traceLine(const std::string& line);

  // What the command loop works with.
  struct Session {
    std::shared_ptr<host::PluginHost> host;
    host::InstalledPlugin plugin;
    std::shared_ptr<std::atomic<bool>> tracing;
  };
  // Reads standard input until ":q"/":quit" (true) or its end (false).
  static bool commandLoop(const Session& session);
  // Handles one trimmed, non-empty line of the loop other than ":q": a
  // command word, else an action's modifier, else a query; returns when it
  // has run to its end.
  static void command(const Session& session, const std::string& line);
  // A query to the plug-in: routed by a modifier in the text, else by the
  // plug-in's own; waits for the answer and prints the results.
  static void query(const Session& session, const std::string& text);
  // "<modifier>:<input>" for an action of an enabled plug-in that claims the
  // modifier (compared lower-cased): runs it and returns true; false when no
  // action claims it.
  static bool runModifierAction(const Session& session, const std::string& line);
  // ":action <id> [file…]": runs the plug-in's action, asking for its input
  // on standard input when it takes one; lists their ids for another id.
  static void runNamedAction(const Session& session, const std::string& line);
  // Runs `action` and waits, however long, until it has finished. What it
  // reports is printed to standard output (panel text, status lines, its end
  // as "done" or "failed: ..."); its questions are answered on standard
  // input, read on the host's thread while the caller waits.
  static void runAction(const Session& session, const host::AvailableAction& action,
                        const std::vector<std::string>& paths, const std::optional<std::string>& input);
  // The id of the option a typed answer picks: a decimal number (an optional
  // sign, then digits only) from 1 to the number of options; nullopt (the
  // question dismissed) for anything else and for end of input.
  static std::optional<std::string> chosenOption(const kit::ConfirmParams& question,
                                                 const std::optional<std::string>& answer);
  // The MCP server offered to the programs a plug-in launches: this program
  // with the argument "mcp"; nullopt when the kernel does not tell where the
  // program is.
  static std::optional<kit::MCPServerSpec> mcpServer();

  // The words of a trimmed line: split at single spaces, empty pieces dropped.
  static std::vector<std::string> words(const std::string& line);
  // `text` with each [start, length] pair of `ranges` (UTF-16 units) in
  // bold; pairs that are malformed, negative, reach past the end or start
  // inside an earlier pair are skipped. The text's own controls are written
  // out (TerminalText.hpp).
  static std::string highlighted(const std::string& text,
                                 const std::optional<std::vector<std::vector<std::int64_t>>>& ranges);
  // The FileChange that ":created", ":modified" or ":removed" sends for `path`.
  static kit::FileChange fileChange(const std::string& kind, const std::string& path);
  // ":power": battery when the second word begins with "battery", saving
  // energy when the line ends in " save".
  static kit::PowerParams powerOf(const std::string& line);
};

}  // namespace sorvenix::cli
