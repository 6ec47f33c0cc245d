/*
 * These tests check how commands are looked up on a PATH and how the environment of a login shell
 * is read. Small scripts play the login shell, so each test decides what a profile prints, exports
 * or leaves running. Reading takes a shell, the host's environment and a time limit; it yields the
 * host's entries overlaid with the shell's, or the host's alone when the shell fails or runs out
 * of time.
 */
#include "plugin-host/LoginEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "LaunchFixtures.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host {
namespace {

using Environment = LoginEnvironment::Environment;
using sorvenix::testing::TemporaryFolder;
using testing::writeScript;

// Gives an empty string when the file can't be opened, so a caller can poll for a file that is yet
// to be written.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(LoginEnvironment, ResolveFindsExecutablesOnThePath) {
  TemporaryFolder folder;
  folder.folder("empty");
  const std::string tool = writeScript(folder, "b/tool", "true");
  writeScript(folder, "c/tool", "true");
  const std::string nested = writeScript(folder, "b/sub/tool", "true");
  folder.write("plain/tool", "not executable");
  folder.folder("b/folder");
  const std::string systemShell = ::access("/usr/bin/sh", X_OK) == 0 ? "/usr/bin/sh" : "/bin/sh";
  // The tool exists in both b and c, so finding the one in b shows that the first match wins.
  const std::string path = folder / "empty" + ":" + folder / "b" + ":" + folder / "c";

  struct Case {
    std::string command;
    Environment environment;
    std::optional<std::string> found;
  };
  // A command given as an absolute path is not searched for: plain/tool fails although b, on the
  // PATH, has a tool. A relative one with a slash is joined to each folder, so sub/tool is found
  // in b. A directory never counts, even with its execute bits set. Without any PATH, sh is still
  // found in a system folder.
  const Case cases[] = {
      {tool, {}, tool},
      {folder / "plain/tool", {{"PATH", folder / "b"}}, std::nullopt},
      {"tool", {{"PATH", path}}, tool},
      {"tool", {{"PATH", "::" + folder / "b" + "::"}}, tool},
      {"sub/tool", {{"PATH", path}}, nested},
      {"folder", {{"PATH", path}}, std::nullopt},
      {"tool", {{"PATH", "b:" + folder / "c"}}, folder / "c/tool"},  // a relative folder is skipped
      {"nothing-of-that-name", {{"PATH", path}}, std::nullopt},
      {"sh", {}, systemShell},
      {"tool", {{"PATH", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LoginEnvironment::resolve(c.command, c.environment), c.found) << c.command;
  }
}

TEST(LoginEnvironment, TheLoginShellsEntriesAfterItsMarkerWin) {
  TemporaryFolder folder;
  // A login shell whose profile prints text, NULs and entry-like lines, and
  // exports what `env` then prints.
  const std::string shell = writeScript(folder, "shell",
                                        "printf 'Welcome!\\0BEFORE=1\\0'\n"
                                        "export FROM_PROFILE='a=b=c' OVERRIDE=login BYTES=\"$(printf 'a\\377b')\"\n"
                                        "[ \"$1\" = -l ] && [ \"$2\" = -c ] && exec /bin/sh -c \"$3\"");
  const Environment host{{"HOST_ONLY", "1"}, {"OVERRIDE", "host"}, {"PATH", "/usr/bin:/bin"}};

  const Environment read = LoginEnvironment::read(shell, host, std::chrono::seconds(30));
  EXPECT_EQ(read.at("HOST_ONLY"), "1");
  EXPECT_EQ(read.at("OVERRIDE"), "login");
  // Only the first equals sign separates name from value, so the rest stay in the value.
  EXPECT_EQ(read.at("FROM_PROFILE"), "a=b=c");
  // Octal 377 is the byte 0xFF, which is never valid UTF-8, so it is read as the replacement
  // character.
  EXPECT_EQ(read.at("BYTES"), "a\uFFFDb");
  EXPECT_EQ(read.count("BEFORE"), 0u);
  EXPECT_EQ(read.count("Welcome!"), 0u);
}

TEST(LoginEnvironment, TheSystemShellServesAsALoginShell) {
  TemporaryFolder folder;
  // A profile of its own, which prints as profiles do.
  folder.write(".profile", "echo 'Hello from the profile'\nexport FROM_PROFILE=yes\n");
  // HOME leads the shell to the profile written above.
  const Environment read = LoginEnvironment::read("/bin/sh", {{"HOME", folder.path()}}, std::chrono::seconds(30));
  EXPECT_EQ(read.at("HOME"), folder.path());
  EXPECT_EQ(read.count("FROM_PROFILE"), 1u);
  // The environment passed in has no PWD, so this entry can only have come from the shell.
  EXPECT_EQ(read.count("PWD"), 1u);  // set by the shell
}

TEST(LoginEnvironment, AShellThatFailsLeavesTheHostsEnvironment) {
  TemporaryFolder folder;
  const Environment host{{"HOST_ONLY", "1"}, {"PATH", "/usr/bin:/bin"}};
  const std::string refusing = writeScript(folder, "nologin", "echo 'This account is not available'; exit 1");
  // Covers a shell that doesn't exist, one that prints something and exits with 1, and one that
  // may not be executed.
  for (const std::string& shell : {folder / "missing", refusing, folder.write("not-executable", "")}) {
    EXPECT_EQ(LoginEnvironment::read(shell, host, std::chrono::seconds(30)), host) << shell;
  }
}

TEST(LoginEnvironment, AShellThatHangsIsKilledWithItsGroup) {
  TemporaryFolder folder;
  // Ignores its arguments and never runs the command it is given, so only the time limit can end
  // the reading. The background child's id goes to a file, to be looked up after the kill.
  const std::string shell =
      writeScript(folder, "shell", "sleep 1000 &\necho $! > " + folder / "child" + "\nexec sleep 1000");
  const Environment host{{"HOST_ONLY", "1"}};
  EXPECT_EQ(LoginEnvironment::read(shell, host, std::chrono::milliseconds(500)), host);
  ASSERT_TRUE(testing::eventually([&] { return !readFile(folder / "child").empty(); }));
  EXPECT_TRUE(testing::processGone(std::stoi(readFile(folder / "child"))));
}

TEST(LoginEnvironment, AProgramLeftRunningByTheProfileDoesNotHoldTheReading) {
  TemporaryFolder folder;
  // The background program keeps the output pipe open after env has exited.
  const std::string shell = writeScript(
      folder, "shell", "sleep 1000 &\necho $! > " + folder / "child" + "\nexport LOGIN=yes\nexec /bin/sh -c \"$3\"");
  // The sleep would hold the pipe open for 1000 seconds, so waiting for the end of the output
  // would run into the limit. The result would then be the empty environment passed in, without
  // LOGIN.
  const Environment read = LoginEnvironment::read(shell, {}, std::chrono::seconds(60));
  EXPECT_EQ(read.count("LOGIN"), 1u);
  ::kill(std::stoi(readFile(folder / "child")), SIGKILL);
}

TEST(LoginEnvironment, LoginShellIsAnExecutableShell) {
  TemporaryFolder folder;
  const std::string shell = writeScript(folder, "myshell", "exit 0");
  sorvenix::testing::ScopedEnv env;
  env.set("SHELL", shell);
  EXPECT_EQ(LoginEnvironment::loginShell(), shell);
  env.set("SHELL", folder.write("plain", ""));
  // Checks only that a file without execute permission is refused, not which shell is taken
  // instead.
  EXPECT_NE(LoginEnvironment::loginShell(), folder / "plain");
}

}  // namespace
}  // namespace sorvenix::host
