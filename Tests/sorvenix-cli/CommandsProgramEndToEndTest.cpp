// sorvenix-cli handing "plugin" over to sorvenix-cli-commands and "mcp" to
// sorvenix-cli-mcp.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/TemporaryFolder.hpp"
#include "sorvenix-cli/ProgramRun.hpp"

namespace sorvenix::cli {
namespace {

namespace fs = std::filesystem;

std::string readProcFile(pid_t pid, const char* name) {
  return sorvenix::testing::TemporaryFolder::read("/proc/" + std::to_string(pid) + "/" + name);
}

TEST(CommandsProgramEndToEnd, WithoutTheProgramsBesideItTheCommandsFailClearly) {
  // sorvenix-cli alone in a folder: a link of its own, so that
  // /proc/self/exe names this folder.
  sorvenix::testing::TemporaryFolder folder;
  const std::string alone = folder / "sorvenix-cli";
  // A hard link fails when the temporary folder lies on another file system than the build; then a
  // copy serves as well, since it too has a path of its own in this folder.
  std::error_code error;
  fs::create_hard_link(SORVENIX_CLI_PROGRAM, alone, error);
  if (error) fs::copy_file(SORVENIX_CLI_PROGRAM, alone);
  const struct {
    std::vector<std::string> arguments;
    const char* program;
  } cases[] = {{{"plugin"}, "sorvenix-cli-commands"},
               {{"plugin", "check", "x"}, "sorvenix-cli-commands"},
               {{"mcp", "--token", "t"}, "sorvenix-cli-mcp"}};
  for (const auto& [arguments, program] : cases) {
    sorvenix::testing::ChildProcess run(alone, arguments);
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.finish(), 1) << ::testing::PrintToString(arguments);
    EXPECT_EQ(run.output, "");
    // The path names the folder of the link, not that of the build, so the program is looked for
    // beside the running executable. The tail is the system's text for ENOENT.
    EXPECT_EQ(run.error, "error: cannot run " + folder.path() + "/" + program + ": No such file or directory\n");
  }
}

TEST(CommandsProgramEndToEnd, EachProgramRunsOnlyItsOwnCommand) {
  const fs::path folder = fs::path(SORVENIX_CLI_PROGRAM).parent_path();
  const struct {
    const char* program;
    const char* wrongCommand;
    const char* message;
  } cases[] = {
      {"sorvenix-cli-commands", "mcp", "error: the first argument must be plugin; sorvenix-cli runs the others\n"},
      {"sorvenix-cli-mcp", "plugin", "error: the first argument must be mcp; sorvenix-cli runs the others\n"}};
  for (const auto& [program, wrongCommand, message] : cases) {
    // No argument, the other program's command and an option in first place all get the same
    // message: only the first argument decides.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {wrongCommand}, {"--root", "/"}}) {
      sorvenix::testing::ChildProcess run(folder / program, arguments);
      ASSERT_TRUE(run.started());
      EXPECT_EQ(run.finish(), 1) << program << ::testing::PrintToString(arguments);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.error, message);
    }
  }
}

TEST(CommandsProgramEndToEnd, TheSameProcessRunsMCPWithItsArgumentsBlanksTheTokenAndLoadsNoPluginLibraries) {
  sorvenix::testing::TemporaryFolder folder;
  testing::ProgramRun run({"mcp", "--socket", folder / "none.sock", "--token", "secret"});
  ASSERT_TRUE(run.started());
  // The kernel gives the arguments in cmdline each ended by a NUL, which is appended as a char
  // because a NUL inside a literal would end the string there. The six letters of "secret" become
  // six x, so the length stays the same. The first argument is still the path of sorvenix-cli.
  const std::string blanked = std::string(SORVENIX_CLI_PROGRAM) + '\0' + "mcp" + '\0' + "--socket" + '\0' +
                              (folder / "none.sock") + '\0' + "--token" + '\0' + "xxxxxx" + '\0';
  // An answer means the server runs, so the blanking before it is done.
  run.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
            R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
            "\n");
  ASSERT_TRUE(run.waitForOutput(R"("id":1)"));
  EXPECT_EQ(readProcFile(run.pid(), "cmdline"), blanked);
  // The process started as sorvenix-cli now has the other executable under the same pid, so it
  // replaced itself and did not start a child.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.pid()) + "/exe"),
            fs::path(SORVENIX_CLI_PROGRAM).parent_path() / "sorvenix-cli-mcp");
  // What an agent waits for at its first call: the plug-in platform's
  // libraries would double it.
  const std::string maps = readProcFile(run.pid(), "maps");
  // The maps file gives the path of each mapped library, so a name without its version suffix is
  // enough to find one.
  for (const char* library : {"libpoppler", "libcurl", "libarchive", "libsecret", "libcrypto", "libsqlite"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
}

}  // namespace
}  // namespace sorvenix::cli
