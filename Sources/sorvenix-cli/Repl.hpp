// Repl: the interactive face of index mode. Reads standard input one line at
// a time, runs each line as one of ten ":" commands or as a query, and prints
// ranked paths with their match tiers, the number of matches and how long the
// search and the sorting took.
//
// Output goes to standard output, one write per line; progress lines of the
// commands that save or report go to standard error (app::IndexSession).
//
// Result lines show control characters escaped (escapedControls); ":dump"
// writes paths as raw bytes. A negative limit lists no result lines; a
// ":dump" file that exists is truncated first; ":sleep" takes finite numbers
// only (an endless pause would leave only SIGINT to end the program).
//
// Threads: everything runs on the calling (main) thread. The index lock is
// held for the search, the sort, the listing and the building of the lines,
// and by the commands that walk the index; never while output is printed or
// while the running applications and the learned choices are fetched.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "app/AppRanking.hpp"
#include "app/IndexSession.hpp"
#include "sorvenix-cli/CatchUp.hpp"

namespace sorvenix::cli {

class Repl {
 public:
  // The REPL over the session's index; `limit` is the number of result lines
  // printed per query (a negative limit prints none). The session must
  // outlive the REPL.
  Repl(app::IndexSession& session, std::int64_t limit);

  // Reads standard input until its end or a line ":q" and returns. On a
  // terminal, prints the prompt "> " before each line.
  void run();

  std::int64_t limit() const { return limit_; }

  // The watcher's catch-up with the history, while it watches: each query
  // waits for it up to its bound, and an answer given before it ended says
  // so. Set before run(); it must outlive the REPL.
  CatchUp* catchUp = nullptr;

  // The tier tags, by MatchTier raw value, six characters each.
  static constexpr std::string_view tierTags[4] = {"exact ", "prefix", "infix ", "suffix"};

 private:
  struct Command {
    std::string_view word;
    bool wholeLine;  // the line must equal the word; otherwise begin with it
    bool (Repl::*handler)(std::string_view rest);
  };
  static const Command commands[10];

  // Runs one line; false for ":q".
  bool handle(std::string_view line);

  void search(std::string_view query);
  // The printed lines of the first `shown` ids of `order` (the final order
  // of `result`): the tier tag when the result has tiers, the path with its
  // control characters escaped, "/" for a folder. Requires: index lock held.
  std::vector<std::string> resultLines(const core::SearchResult& result, const std::vector<std::int32_t>& order,
                                       std::size_t chosenCount, std::int64_t shown) const;
  bool stats(std::string_view);
  bool save(std::string_view);
  bool setLimit(std::string_view text);
  bool dump(std::string_view path);
  bool checkSearch(std::string_view text);
  bool checkLookup(std::string_view);
  bool subtree(std::string_view text);
  bool checkAll(std::string_view);
  bool checkSort(std::string_view text);
  bool sleep(std::string_view seconds);

  core::FileIndex& index_;
  app::IndexSession& session_;
  std::int64_t limit_;
  app::AppRanking ranking_;  // prepared at the first query
};

// Prints one line (and "\n") to standard output.
void printLine(std::string_view line);

// A path as a result line shows it, so that a name holding a line break
// cannot pass for two results: "\n" and "\t" as such, every other control
// character as "\xHH" per byte (lower-case hex): C0, DEL, and C1 written in
// UTF-8. All other bytes, also those that are not UTF-8, stay as they are.
std::string escapedControls(std::string_view path);

// The seconds of ":sleep": a decimal floating-point number (exponent allowed)
// filling the whole text, no blanks around it, finite. nullopt otherwise.
std::optional<double> sleepSeconds(std::string_view text);

}  // namespace sorvenix::cli
