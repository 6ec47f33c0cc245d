// The options of index mode: the folder to index, the index file, whether to
// rebuild, the worker threads, whether to watch for changes, and how many
// result lines to print.
//
// Plain values; parsing reads the current directory and the file system (for
// relative paths and the canonical root) and touches nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvenix::app {

struct Options {
  std::string root = "/";     // the folder whose tree is indexed
  std::string indexURL;       // index file path; defaultIndexPath() unless given
  bool rebuild = false;       // when true, no saved index is loaded
  bool watch = true;          // when true, the file-system watcher keeps the index current
  std::int64_t threads = 16;  // worker threads of the scanner and the watcher, as typed
  std::int64_t limit = 20;    // result lines the REPL prints per query, as typed

  Options();

  // The options of `arguments` (those after the program name). On invalid
  // input writes "error: <fault>" on standard error (not for a request for
  // help) and calls usage(), which ends the process with status 2; options
  // with a problem() end it with status 2 too, after "error: <problem>" on
  // standard error.
  static Options parse(std::span<const std::string> arguments);

  // Why these options cannot be served, checked before any scan: a mistyped
  // root must not replace the saved index with an empty one, and an index
  // that could never be saved must not cost a whole scan first.
  // "--root <root>: <why>" when the root is no folder (the system's text for
  // the error of stat(2), or that for ENOTDIR), else "--index <file>: <why>"
  // when the index file is a folder (the text for EISDIR); nullopt when
  // neither.
  std::optional<std::string> problem() const;

  // parse() without ending the process: nullopt where it would print
  // the usage text, with `fault` (when given) set to what is wrong, such as
  // "unknown option --foo"; left empty for a request for help. Without
  // "--index" the index file is `defaultIndex`.
  static std::optional<Options> read(std::span<const std::string> arguments,
                                     const std::string& defaultIndex = defaultIndexPath(),
                                     std::string* fault = nullptr);

  // `threads` as the scanner and the watcher use it: at least 1 (they need a
  // worker) and at most maxThreads (each is a real thread).
  int workerThreads() const;
  static constexpr int maxThreads = 512;

  // $XDG_CACHE_HOME/sorvenix/index.bin.
  static std::string defaultIndexPath();
};

// A whole number as the options and ":limit" read one: an optional single "+"
// or "-" and one or more decimal digits, nothing else, within the signed
// 64-bit range.
std::optional<std::int64_t> wholeNumber(std::string_view text);

// The usage text, "\n"-terminated.
std::string usageText();

// Prints usageText() to standard output and ends the process with status 2.
[[noreturn]] void usage();

}  // namespace sorvenix::app
