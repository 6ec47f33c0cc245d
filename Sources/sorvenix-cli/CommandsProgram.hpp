// The plug-in commands ("plugin") and the MCP server ("mcp") run in
// programs of their own beside sorvenix-cli: sorvenix-cli-commands, which
// links the plug-in platform, and sorvenix-cli-mcp, which links only what
// the bridge to the agent socket needs. So index mode starts without loading
// the plug-in platform's libraries (the dynamic loader's work dominated a
// one-shot query), and an agent's MCP server starts without them too (they
// doubled the wait for its first answer). sorvenix-cli hands those calls
// over with exec, so the caller still sees one process, with the same id,
// arguments, environment and descriptors.
//
// Threads: call before any thread starts (exec replaces the whole process).
#pragma once

#include <optional>
#include <string_view>

namespace sorvenix::cli {

// The programs' file names.
inline constexpr std::string_view commandsProgramName = "sorvenix-cli-commands";
inline constexpr std::string_view mcpProgramName = "sorvenix-cli-mcp";

// Which program runs which command (the first argument).
struct CommandProgram {
  std::string_view command;
  std::string_view program;
};
inline constexpr CommandProgram commandPrograms[] = {{"plugin", commandsProgramName}, {"mcp", mcpProgramName}};

// The program that runs the call whose arguments (after the program name)
// these are: the one whose command the first argument is exactly; nullopt
// for index mode.
std::optional<std::string_view> commandProgram(int argc, char* const* argv);

// Replaces this process with `program` beside the running executable, with
// `argv` as it is (argv[0] included, which the commands read as the name
// they were called by). Returns only when that fails: then writes "error:
// ..." and a line end to standard error and ends the process with status 1.
[[noreturn]] void execCommandProgram(std::string_view program, char* const* argv);

// For the programs above, first in their main: sets the process up as
// sorvenix-cli does (one malloc arena, SIGPIPE ignored, standard output
// line-buffered), then ends it with status 1 and "error: the first argument
// must be <command>; sorvenix-cli runs the others" on standard error unless
// `program` is the one that runs this call.
void startCommandProgram(std::string_view program, int argc, char* const* argv);

}  // namespace sorvenix::cli
