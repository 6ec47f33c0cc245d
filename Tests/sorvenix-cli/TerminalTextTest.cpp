#include "sorvenix-cli/TerminalText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace sorvenix::cli {
namespace {

// What a plug-in might send to take over the terminal, and how it shows.
TEST(TerminalText, ControlsAreWrittenOut) {
  const std::vector<std::tuple<std::string, Layout, std::string>> cases = {
      {"plain text, é and 😀", Layout::none, "plain text, é and 😀"},
      // The clipboard (OSC 52), the window's title, erasing a line.
      {"\x1b]52;c;c2VjcmV0\x07", Layout::none, "\\x1b]52;c;c2VjcmV0\\x07"},
      {"\x1b]0;owned\x1b\\", Layout::none, "\\x1b]0;owned\\x1b\\"},
      {"done\r\x1b[2Kfake prompt", Layout::none, "done\\x0d\\x1b[2Kfake prompt"},
      // C1 controls as characters (CSI), DEL, NUL.
      {"\u009b2J\u0085", Layout::none, "\\u009b2J\\u0085"},
      {std::string("a\x7f" "b\0c", 5), Layout::none, "a\\x7fb\\x00c"},
      // A lone byte of the C1 range is no UTF-8: it becomes U+FFFD.
      {"x\x9b" "2J", Layout::none, "x\uFFFD2J"},
      // U+00A0 and above pass.
      {"\u00a0\u00ff", Layout::none, "\u00a0\u00ff"},
      // Layout: a panel keeps its lines and tabs, never a carriage return.
      {"a\tb\nc\r\n", Layout::lineBreaks, "a\tb\nc\\x0d\n"},
      {"a\tb\nc", Layout::none, "a\\x09b\\x0ac"},
  };
  for (const auto& [text, layout, shown] : cases) {
    EXPECT_EQ(terminalText(text, layout), shown) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace sorvenix::cli
