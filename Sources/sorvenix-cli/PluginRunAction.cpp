// Actions in the command loop of `sorvenix-cli plugin run`: finding them by
// modifier or id, and a terminal for a running action (its panel, its
// questions, its end).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/StandardInput.hpp"
#include "sorvenix-cli/TerminalText.hpp"

namespace sorvenix::cli {
namespace {

using platform::localization::localized;

const std::string dim = "\x1b[2m";
const std::string bold = "\x1b[1m";
const std::string reset = "\x1b[0m";

// Output of a run's callbacks, which often ends without a line feed: out at
// once, whole (plug-in text may hold NUL characters).
void show(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string panelText(const kit::PanelUpdate& update) {
  std::string text;
  if (update.replace) text += "\n" + terminalText(*update.replace, Layout::lineBreaks);
  if (update.append) text += terminalText(*update.append, Layout::lineBreaks);
  if (update.status) text += "\n" + dim + "\u00b7 " + terminalText(*update.status) + reset + "\n";
  return text;
}

std::string questionText(const kit::ConfirmParams& question) {
  std::string text = "\n" + bold + "? " + terminalText(question.title) + reset;
  if (question.message) text += "\n  " + terminalText(*question.message, Layout::lineBreaks);
  text += "\n";
  for (std::size_t n = 0; n < question.options.size(); ++n) {
    text += "  " + std::to_string(n + 1) + ". " + terminalText(question.options[n].label) + "\n";
  }
  return text + localized("choose (empty: dismiss) > ", "plugin run: the prompt of an action's question");
}

std::string endText(const std::optional<kit::RPCError>& error, double seconds) {
  std::string text = error ? localized("failed: {0}", "plugin run: an action failed (why)", {terminalText(error->description())})
                           : localized("done", "plugin run: an action has finished");
  char elapsed[64];
  std::snprintf(elapsed, sizeof elapsed, " (%.1f s)", seconds);
  return "\n" + dim + "\u00b7 " + text + elapsed + reset + "\n";
}

}  // namespace

std::optional<std::string> PluginCommand::chosenOption(const kit::ConfirmParams& question,
                                                       const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  std::string_view digits = *answer;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // More digits than any count of options: out of range, and no overflow.
  if (digits.empty() || negative || digits.size() > 9) return std::nullopt;
  const std::size_t n = std::stoul(std::string(digits));
  if (n > question.options.size()) return std::nullopt;
  return question.options[n - 1].id;
}

std::optional<kit::MCPServerSpec> PluginCommand::mcpServer() {
  // The running program's file rather than its first argument: a program
  // found through PATH has a bare name there.
  const std::optional<std::string> program = platform::paths::runningExecutable();
  if (!program) return std::nullopt;
  return kit::MCPServerSpec{.name = "sorvenix", .command = *program, .args = {"mcp"}};
}

void PluginCommand::runAction(const Session& session, const host::AvailableAction& action,
                              const std::vector<std::string>& paths, const std::optional<std::string>& input) {
  // Shared with the callbacks: the host may still be in one of them when
  // `finished` has already let this function return.
  struct Run {
    std::mutex print;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    platform::Semaphore finished;
  };
  const auto run = std::make_shared<Run>();
  host::ActionUI ui{
      .update =
          [run](const kit::PanelUpdate& update) {
            std::lock_guard lock(run->print);
            show(panelText(update));
          },
      .confirm =
          [run](const kit::ConfirmParams& question, std::function<void(const std::optional<std::string>&)> reply) {
            {
              std::lock_guard lock(run->print);
              show(questionText(question));
            }
            // The loop's thread waits for the run meanwhile: this is the
            // only reader of standard input.
            reply(chosenOption(question, readInputLine()));
          },
      .finished =
          [run](const std::optional<kit::RPCError>& error) {
            {
              const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - run->start;
              std::lock_guard lock(run->print);
              show(endText(error, elapsed.count()));
            }
            run->finished.signal();
          },
  };
  // Kept until the end: the run is cancelled by no one, and waited for.
  const auto handle = session.host->runAction(action, paths, input, std::move(ui));
  run->finished.wait();
}

bool PluginCommand::runModifierAction(const Session& session, const std::string& line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  const std::optional<host::AvailableAction> action =
      session.host->action(platform::text::lowercase(line.substr(0, colon)));
  if (!action) return false;
  runAction(session, *action, {},
            std::string(platform::text::trimmingBlanks(std::string_view(line).substr(colon + 1))));
  return true;
}

void PluginCommand::runNamedAction(const Session& session, const std::string& line) {
  const std::vector<std::string> parts = words(line);
  const std::vector<host::PluginManifest::Action> declared =
      session.plugin.manifest.actions.value_or(std::vector<host::PluginManifest::Action>{});
  const auto found = std::find_if(declared.begin(), declared.end(), [&](const host::PluginManifest::Action& action) {
    return parts.size() > 1 && action.id == parts[1];
  });
  if (found == declared.end()) {
    std::string ids;
    for (const auto& action : declared) ids += (ids.empty() ? "" : ", ") + action.id;
    std::printf("%s\n", localized("its actions: {0}", "plugin run: the plugin's action ids", {ids}).c_str());
    return;
  }
  std::vector<std::string> paths;
  for (std::size_t n = 2; n < parts.size(); ++n) paths.push_back(host::PluginFileAccess::resolvePath(parts[n]));
  std::optional<std::string> input;
  if (found->input.value_or(false)) {
    show(terminalText(found->title) + " > ");
    input = readInputLine();
  }
  runAction(session, host::AvailableAction{session.plugin, *found}, paths, input);
}

}  // namespace sorvenix::cli
