// Reading standard input line by line, for the index-mode query loop and
// the plug-in commands' questions and command loop.
//
// Threads: one reader at a time (C stdio's stream).
#pragma once

#include <optional>
#include <string>

namespace sorvenix::cli {

// One line of standard input without its line end ("\n", or "\r\n");
// nullopt at end of input.
std::optional<std::string> readInputLine();

}  // namespace sorvenix::cli
