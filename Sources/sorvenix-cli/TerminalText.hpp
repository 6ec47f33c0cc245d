// Text from a plug-in as `plugin run` shows it on the terminal: its control
// characters written out, so that a result, a log line or a panel cannot
// drive the user's terminal (set its clipboard with OSC 52, its title, erase
// or overwrite lines). C0 controls, DEL and C1 controls (U+0080 to U+009F,
// which some terminals obey as well) show as "\x1b" or "\u009b"; a
// malformed UTF-8 sequence is repaired to U+FFFD first, since a lone byte
// of the C1 range is a control to a terminal reading Latin-1.
//
// Threads: stateless.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::cli {

// Which layout characters pass as they are.
enum class Layout {
  none,       // one line: every control is written out
  lineBreaks  // a panel's text: line feeds and tabs pass
};

std::string terminalText(std::string_view text, Layout layout = Layout::none);

}  // namespace sorvenix::cli
