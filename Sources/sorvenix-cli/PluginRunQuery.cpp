// Queries in the command loop of `sorvenix-cli plugin run`.
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Localization/Localized.hpp"
#include "SorvenixCore/query/QueryBounds.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/TerminalText.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

void printLine(const std::string& line) { std::printf("%s\n", line.c_str()); }

// Prints either the reason of a failure or a count line followed by the numbered results.
void printOutcome(const host::PluginQueryOutcome& outcome, long long ms) {
  const std::string elapsed = std::to_string(ms);
  if (outcome.isFailure()) {
    printLine(localized("failed after {0} ms: {1}", "plugin run: a query failed (milliseconds, why)",
                        {elapsed, terminalText(outcome.error().description())}));
    return;
  }
  const std::vector<kit::ResultItem>& items = outcome.items();
  const std::string count = std::to_string(items.size());
  // Only exactly one result takes the singular text; zero uses the plural.
  printLine(items.size() == 1
                ? localized("{0} result in {1} ms", "plugin run: one result (count, milliseconds)", {count, elapsed})
                : localized("{0} results in {1} ms", "plugin run: results (count, milliseconds)", {count, elapsed}));
  int number = 0;
  for (const kit::ResultItem& item : items) {
    std::string line(16, '\0');
    // snprintf returns the length without the terminator, and resizing to it removes the unused
    // zero bytes: 7 gives "  7. ", five characters. Even a ten-digit number needs only 12 of the
    // 16 bytes.
    line.resize(static_cast<std::size_t>(std::snprintf(line.data(), line.size(), "%3d. ", ++number)));
    line += terminalText(item.path);
    if (item.score) {
      char score[64];
      // A very large score can need more than 64 characters; snprintf then cuts it short but still
      // terminates it.
      std::snprintf(score, sizeof score, "  (%.3f)", *item.score);
      line += score;
    }
    printLine(line);
    // Five spaces match the width of the number prefix up to 999, so the snippet lines up under
    // the path.
    if (item.snippet) printLine("     " + PluginCommand::highlighted(*item.snippet, item.highlight));
  }
}

}  // namespace

// Runs one query and blocks until its outcome is printed, so the command loop reads no further
// line in the meantime.
void PluginCommand::query(const Session& session, const std::string& text) {
  const std::optional<host::PluginManifest::QuerySpec>& spec = session.plugin.manifest.query;
  if (!spec) {
    printLine(localized("this plugin answers no queries", "plugin run: a query to a plugin without a modifier"));
    return;
  }
  // Held to the bounds of an index search and told as one tells them,
  // before the line is cut into words: the host would refuse its filter
  // words only after that.
  const core::QueryBounds::Checked checked = core::QueryBounds::check(text);
  if (!checked.query) return printLine(checked.refusal);
  const std::set<std::string> modifiers = session.host->modifiers();
  std::optional<host::PluginHost::Routed> routed = host::PluginHost::route(text, modifiers);
  // Text that does not route as typed is tried again under this plugin's own modifier: with the
  // modifier "doc", "tax" is routed as "doc:tax".
  if (!routed) routed = host::PluginHost::route(spec->modifier + ":" + text, modifiers);
  if (!routed) return;
  const auto start = std::chrono::steady_clock::now();
  // The callback holds start and done by reference, so this frame must outlive it; the wait below
  // ensures that.
  platform::Semaphore done;
  // The handle stays alive until the answer: its completion is awaited here.
  const auto handle = session.host->query(*routed, 100, nullptr, [&](const host::PluginQueryOutcome& outcome) {
    // Elapsed time is taken before printing, so slow terminal output does not count towards the
    // query. The steady clock is not affected by changes to the system time.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    printOutcome(outcome, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    std::fflush(stdout);
    // The signal comes last because it lets query return and its locals go away.
    done.signal();
  });
  done.wait();
}

}  // namespace sorvenix::cli
