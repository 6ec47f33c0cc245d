// The plug-in commands ("plugin") and the MCP server ("mcp") run in a
// program of their own, sorvenix-cli-commands beside sorvenix-cli, so that
// index mode starts without loading the plug-in platform's libraries (the
// dynamic loader's work dominated a one-shot query). sorvenix-cli hands
// those calls over with exec, so the caller still sees one process, with
// the same id, arguments, environment and descriptors.
//
// Threads: call before any thread starts (exec replaces the whole process).
#pragma once

#include <string_view>

namespace sorvenix::cli {

// The commands program's file name.
inline constexpr std::string_view commandsProgramName = "sorvenix-cli-commands";

// Whether the arguments after the program name are a call of the commands
// program: the first one is exactly "plugin" or "mcp".
bool callsCommandsProgram(int argc, char* const* argv);

// Replaces this process with the commands program beside the running
// executable, with `argv` as it is (argv[0] included, which the commands
// read as the name they were called by). Returns only when that fails:
// then writes "error: ..." and a line end to standard error and ends the
// process with status 1.
[[noreturn]] void execCommandsProgram(char* const* argv);

}  // namespace sorvenix::cli
