/*
 * Turns command-line arguments into an Options value in two layers. read() walks the arguments and
 * hands any fault back to its caller; parse() wraps it, prints the fault and ends the process. The
 * file-system checks in problem() are a separate step that read() does not run, so a caller of
 * read() has to ask for them itself. Numbers keep their typed value until workerThreads() brings
 * the thread count into range.
 */
#include "app/Options.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/Paths/Paths.hpp"
#include "app/IndexModeTexts.hpp"

namespace sorvenix::app {
namespace {

// `path` made absolute against the current directory; unchanged when it is
// absolute already or the current directory cannot be read.
std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Resolves links and relative parts with realpath, which allocates the result that is freed here.
// A root that cannot be resolved comes back as typed, so problem() can still name it together with
// the system's error.
std::string canonicalRoot(const std::string& root) {
  if (root == "/") return root;
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (!resolved) return root;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::optional<std::string> rootProblem(const std::string& root) {
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) return std::generic_category().message(errno);
  if (!S_ISDIR(status.st_mode)) return std::generic_category().message(ENOTDIR);
  return std::nullopt;
}

// Refuses only an existing folder. A failing stat counts as no problem, since the index file need
// not exist before the first save.
std::optional<std::string> indexProblem(const std::string& indexURL) {
  struct stat status {};
  if (::stat(indexURL.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return std::generic_category().message(EISDIR);
  }
  return std::nullopt;
}

}  // namespace

Options::Options() : indexURL(defaultIndexPath()) {}

std::string Options::defaultIndexPath() { return platform::paths::cacheHome() + "/sorvenix/index.bin"; }

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // Accumulate toward the negative side, which holds INT64_MIN.
  std::int64_t value = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    // Tests before multiplying that value * 10 - digit stays at or above INT64_MIN. Division
    // truncates toward zero: for digit 8 the bound is -922337203685477580, so a value equal to it
    // passes and gives exactly INT64_MIN; for digit 9 the bound is -922337203685477579 and the
    // same value is refused.
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // INT64_MIN has no positive counterpart and negating it would overflow, so "9223372036854775808"
  // is refused here while the same digits after a minus sign were returned above.
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

std::optional<Options> Options::read(std::span<const std::string> arguments, const std::string& defaultIndex,
                                     std::string* fault) {
  // Records what is wrong and gives up.
  const auto refuse = [fault](std::string what) -> std::optional<Options> {
    if (fault) *fault = std::move(what);
    return std::nullopt;
  };
  Options options;
  options.indexURL = defaultIndex;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A value is whatever argument comes next, even one that starts with a dash: "--root
    // --rebuild" takes "--rebuild" as the folder.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--root") {
      if (!hasValue) return refuse("--root needs a folder");
      options.root = arguments[++i];
    } else if (argument == "--index") {
      if (!hasValue) return refuse("--index needs a file");
      options.indexURL = absolutePath(arguments[++i]);
    } else if (argument == "--rebuild") {
      options.rebuild = true;
    } else if (argument == "--threads" || argument == "--limit") {
      if (!hasValue) return refuse(argument + " needs a whole number");
      const std::optional<std::int64_t> number = wholeNumber(arguments[++i]);
      // The index was advanced when the number was read, so arguments[i] is now the rejected text
      // and `argument` still refers to the option's name.
      if (!number) return refuse(argument + " needs a whole number, not \"" + arguments[i] + "\"");
      (argument == "--threads" ? options.threads : options.limit) = *number;
    } else if (argument == "--no-watch") {
      options.watch = false;
    } else if (argument == "--help" || argument == "-h") {
      return refuse("");
    } else {
      return refuse((argument.starts_with("-") ? "unknown option " : "unexpected argument ") + argument);
    }
  }
  // Done once after the loop, so that only the last of several --root options is looked up.
  options.root = canonicalRoot(options.root);
  return options;
}

Options Options::parse(std::span<const std::string> arguments) {
  std::string fault;
  std::optional<Options> options = read(arguments, defaultIndexPath(), &fault);
  if (!options) {
    if (!fault.empty()) {
      const std::string line = "error: " + fault + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    // Does not return, which is why `options` can be dereferenced below without another check.
    usage();
  }
  if (const std::optional<std::string> problem = options->problem()) {
    const std::string line = "error: " + *problem + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::exit(2);
  }
  return std::move(*options);
}

std::optional<std::string> Options::problem() const {
  // The root comes first: when both paths are wrong, only its problem is reported.
  if (const std::optional<std::string> why = rootProblem(root)) return "--root " + root + ": " + *why;
  if (const std::optional<std::string> why = indexProblem(indexURL)) return "--index " + indexURL + ": " + *why;
  return std::nullopt;
}

// Clamps in 64 bits before narrowing to int, so a huge typed number becomes 512 instead of being
// cut to its low bits; 0 and negative numbers become 1.
int Options::workerThreads() const { return static_cast<int>(std::clamp<std::int64_t>(threads, 1, maxThreads)); }

std::string usageText() {
  std::string text;
  text += localized("usage:", "sorvenix-cli: before its command lines");
  text += " sorvenix-cli [--root PATH] [--index FILE] [--rebuild] [--threads N] [--no-watch] [--limit N]\n\n";
  text += localized(
      "Builds (or loads) a file-name index, keeps it updated from file-system events, then reads queries from stdin.",
      "sorvenix-cli: what index mode does");
  text += "\n";
  text +=
      localized("Query terms separated by spaces are ANDed, matching is case-insensitive substring on the file name.",
                "sorvenix-cli: how queries match");
  text += "\n";
  text += localized("Commands:", "sorvenix-cli: before the commands it reads (:stats, :save…)");
  text += " :stats  :save  :limit N  :dump FILE  :subtree PATH|name:NAME  :q\n";
  text += localized(
      "  :dump FILE writes every indexed path to FILE, one per line. :subtree prints a line per PATH or name:NAME\n"
      "  given: the entries below the folders it names, how many folders it names, and itself, tab-separated.",
      "sorvenix-cli: what :dump and :subtree do; keep the words of the commands");
  text += "\n";
  return text;
}

void usage() {
  const std::string text = usageText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  std::exit(2);
}

}  // namespace sorvenix::app
