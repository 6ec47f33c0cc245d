/*
 * Reads lines from standard input and runs each one as a command or as a search of the index. run
 * passes each line to handle, which tries the command table in order and falls back to search when
 * no handler accepts the line. Handlers share the index, the session and the current limit, and
 * their return value says whether the line was consumed. A search checks the query, waits for the
 * index to catch up where that applies, ranks the matches and prints a summary before the result
 * lines.
 */
#include "sorvenix-cli/Repl.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <limits>
#include <thread>
#include <system_error>
#include <unordered_map>

#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/QueryBounds.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"
#include "sorvenix-cli/Checks.hpp"
#include "sorvenix-cli/IndexCommands.hpp"
#include "app/AppHome.hpp"
#include "app/Log.hpp"
#include "app/Options.hpp"
#include "sorvenix-cli/StandardInput.hpp"

namespace sorvenix::cli {
namespace {

// a + b for counts, stopping at the largest value instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  // The builtin reports overflow instead of leaving it undefined. Answering with the largest value
  // is right only for counts of zero or more, since two negative numbers could overflow downwards.
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

}  // namespace

// Entries marked true must equal the whole line; the others match as a prefix and receive the
// rest. Their words end in a space, so a trimmed ":limit" without a number matches nothing and is
// searched for as text.
const Repl::Command Repl::commands[10] = {
    {":stats", true, &Repl::stats},
    {":save", true, &Repl::save},
    {":limit ", false, &Repl::setLimit},
    {":dump ", false, &Repl::dump},
    {":checksearch ", false, &Repl::checkSearch},
    {":checklookup", true, &Repl::checkLookup},
    {":subtree ", false, &Repl::subtree},
    {":checkall", true, &Repl::checkAll},
    {":checksort ", false, &Repl::checkSort},
    {":sleep ", false, &Repl::sleep},
};

// The line and its newline go out in one fwrite call, which also writes any zero byte inside the
// line.
void printLine(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  std::fwrite(buffer.data(), 1, buffer.size(), stdout);
}

// Keeps a path on one line and its control characters visible: a newline becomes the two
// characters "\n", and the byte 0x1b becomes "\x1b".
std::string escapedControls(std::string_view path) {
  std::string shown;
  shown.reserve(path.size());
  auto hex = [&](unsigned char byte) {
    static constexpr char digits[] = "0123456789abcdef";
    shown += "\\x";
    shown += digits[byte >> 4];
    shown += digits[byte & 15];
  };
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      // Bytes of 0x80 and above do not match here, so ordinary UTF-8 text reaches the output
      // unchanged.
      hex(byte);
    } else if (byte == 0xc2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(path[i + 1]) <= 0x9f) {
      hex(byte);  // U+0080..U+009F
      // Advancing i consumes the second byte of the pair, which would otherwise be added again on
      // the next round.
      hex(static_cast<unsigned char>(path[++i]));
    } else {
      shown += path[i];
    }
  }
  return shown;
}

std::optional<double> sleepSeconds(std::string_view text) {
  // strtod skips leading white space by itself, so such text has to be refused beforehand.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  const std::string copy(text);  // strtod needs a terminated string
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The number must use up the whole text, so "2s" is refused. The finite test drops "inf", "nan"
  // and values such as "1e999" that overflow to infinity. Negative numbers pass and are left to
  // the caller.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Index mode ranks with the default application's learned choices.
Repl::Repl(app::IndexSession& session, std::int64_t limit)
    : index_(session.index()),
      session_(session),
      limit_(limit),
      ranking_(index_, app::AppHome(app::AppIdentity()).applicationId()) {}

void Repl::run() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  for (;;) {
    if (terminal) {
      std::fputs("> ", stdout);
      // The prompt has no newline, so without the flush it might not show before the read blocks.
      // It is left out when input is not a terminal.
      std::fflush(stdout);
    }
    const std::optional<std::string> line = readInputLine();
    if (!line || !handle(*line)) return;
  }
}

// Returns false only for ":q", which ends the loop in run; blank lines just ask for the next one.
bool Repl::handle(std::string_view raw) {
  const std::string_view line = platform::text::trimmingBlanks(raw);
  if (line.empty()) return true;
  if (line == ":q") return false;
  for (const Command& command : commands) {
    const bool matches = command.wholeLine ? line == command.word : line.starts_with(command.word);
    // A handler that returns false has not taken the line, so the loop goes on and the line ends
    // up as a search: ":limit abc" is looked up as text.
    if (matches && (this->*command.handler)(line.substr(command.word.size()))) return true;
  }
  search(line);
  return true;
}

void Repl::search(std::string_view query) {
  const core::QueryBounds::Checked checked = core::QueryBounds::check(query);
  if (!checked.query) return printLine(checked.refusal);
  // Without a catchUp there is nothing to wait for and the index counts as current. Otherwise a
  // false answer adds the out-of-date note to the summary.
  const bool current = catchUp == nullptr || catchUp->waitUntilCurrent();
  const core::RankingInputs inputs = ranking_.inputs(query);
  // A negative limit acts as 0: the summary and the count of further matches still appear, but no
  // result lines.
  const std::int64_t shown = std::max<std::int64_t>(limit_, 0);
  std::vector<std::string> lines;
  std::size_t count = 0;
  bool sorted = false;
  double searchTime = 0;
  double sortTime = 0;
  // Counts, times and finished lines are copied out inside the callback, so the printing below
  // does not touch the search result.
  core::withRankedSearch(index_, *checked.query, inputs, [&](const core::RankedResult& found) {
    count = found.listed.size();
    sorted = found.sorted;
    searchTime = found.searchSeconds;
    sortTime = found.sortSeconds;
    lines = resultLines(found.result, found.listed, inputs.chosen.size(), shown);
  });

  std::string summary =
      std::to_string(count) + " matches for \"" + std::string(query) + "\" in " + app::formatDuration(searchTime);
  summary += sorted ? ", sorted in " + app::formatDuration(sortTime) : std::string(", unsorted");
  if (!current) summary += outOfDateNote;
  printLine(summary);
  for (const std::string& line : lines) printLine(line);
  // With 250 matches and a limit of 100, this reports 150 more.
  if (static_cast<std::int64_t>(count) > shown) {
    printLine("  ... " + std::to_string(static_cast<std::int64_t>(count) - shown) + " more");
  }
}

std::vector<std::string> Repl::resultLines(const core::SearchResult& result, const std::vector<std::int32_t>& order,
                                           std::size_t chosenCount, std::int64_t shown) const {
  // Tiers come from a window of the result (the chosen paths may have moved
  // ahead of it) instead of a map over all of it.
  std::unordered_map<std::int32_t, std::uint8_t> tiers;
  // Tiers are usable only when they run parallel to the ids; otherwise the map stays empty and
  // lines carry no tag.
  if (result.tiers.size() == result.ids.size()) {
    // Moving chosen entries to the front pushes others back by at most chosenCount places. With 2
    // chosen and 10 shown, the first 12 ids are enough for the rest. The sum saturates because the
    // limit can be huge.
    const std::int64_t window = saturatingAdd(static_cast<std::int64_t>(chosenCount), shown);
    const std::size_t direct = static_cast<std::size_t>(std::min<std::int64_t>(window, result.ids.size()));
    for (std::size_t i = 0; i < direct; ++i) tiers.emplace(result.ids[i], result.tiers[i]);
    for (std::size_t i = 0; i < std::min(chosenCount, order.size()); ++i) {
      if (tiers.contains(order[i])) continue;
      // A chosen entry may sit anywhere in the result, so one outside the window is found by a
      // linear scan, made only for these few.
      const auto at = std::find(result.ids.begin(), result.ids.end(), order[i]);
      if (at != result.ids.end())
        tiers.emplace(order[i], result.tiers[static_cast<std::size_t>(at - result.ids.begin())]);
    }
  }
  const std::size_t printed = static_cast<std::size_t>(std::min<std::int64_t>(shown, order.size()));
  std::vector<std::string> lines;
  lines.reserve(printed);
  for (std::size_t i = 0; i < printed; ++i) {
    const std::int32_t id = order[i];
    std::string line = "  ";
    // A tier of 4 or more gets no tag, which also keeps the index into tierTags below 4.
    if (const auto tier = tiers.find(id); tier != tiers.end() && tier->second < 4) {
      line += "[";
      line += tierTags[tier->second];
      line += "] ";
    }
    line += escapedControls(index_.path(id));
    if (index_.isDir(id)) line += "/";
    lines.push_back(std::move(line));
  }
  return lines;
}

bool Repl::stats(std::string_view) {
  session_.stats();
  return true;
}

bool Repl::save(std::string_view) {
  session_.save();
  return true;
}

bool Repl::setLimit(std::string_view text) {
  const std::optional<std::int64_t> number = app::wholeNumber(platform::text::trimmingBlanks(text));
  // Text that is no whole number returns false, leaving the limit as it was and the line to be
  // searched.
  if (!number) return false;
  limit_ = *number;
  return true;
}

bool Repl::dump(std::string_view path) {
  // dumpPaths returns 0 on success and otherwise an error number, which generic_category turns
  // into words. The command counts as handled even when it fails.
  if (const int error = dumpPaths(index_, std::string(path)); error != 0) {
    app::log("dump failed: " + std::string(path) + ": " + std::generic_category().message(error));
  }
  return true;
}

bool Repl::checkSearch(std::string_view text) {
  // The cli:: prefix is needed because the member function of the same name hides the free one.
  printLine(cli::checkSearch(index_, text));
  return true;
}

bool Repl::checkLookup(std::string_view) {
  printLine(cli::checkLookup(index_));
  return true;
}

bool Repl::subtree(std::string_view text) {
  for (const std::string& line : subtreeCounts(index_, text)) printLine(line);
  return true;
}

bool Repl::checkAll(std::string_view) {
  printLine(cli::checkAll(index_));
  return true;
}

bool Repl::checkSort(std::string_view text) {
  printLine(cli::checkSort(index_, text));
  return true;
}

bool Repl::sleep(std::string_view text) {
  const std::optional<double> seconds = sleepSeconds(text);
  if (!seconds) return false;
  // Far beyond any real pause, and short of overflowing the clock's count.
  const double bounded = std::min(*seconds, 1e9);
  // Zero and negative values return at once and still count as handled; only unreadable text goes
  // on to the search.
  if (bounded > 0) std::this_thread::sleep_for(std::chrono::duration<double>(bounded));
  return true;
}

}  // namespace sorvenix::cli
