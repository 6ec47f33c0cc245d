/*
 * These tests run real programs through LaunchedProgram and check what its callbacks deliver, how
 * input is written and how a program is stopped. ProgramRun wires the output, error and exit
 * callbacks to recorders, since they run on other threads, and the tests read those recorders
 * back. A test asks for status() first, because that waits for the exit, and reads lines()
 * afterwards. Programs that would not end on their own are brought to an end with stop(), which
 * the tests see closing the input, then terminating, then killing.
 */
#include "plugin-host/LaunchedProgram.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LaunchFixtures.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Recorded;

const LoginEnvironment::Environment plainEnvironment{{"PATH", "/usr/bin:/bin"}};

// What one program delivered, recorded from its callback threads.
struct ProgramRun {
  // The callbacks hold their own shared references to the recorders, so one that runs late still
  // writes to a living object.
  std::shared_ptr<Recorded<std::vector<std::string>>> batches = std::make_shared<Recorded<std::vector<std::string>>>();
  std::shared_ptr<Recorded<std::string>> errors = std::make_shared<Recorded<std::string>>();
  // The exit status, with the number of output lines seen when it came.
  std::shared_ptr<Recorded<std::pair<std::int32_t, std::size_t>>> exit =
      std::make_shared<Recorded<std::pair<std::int32_t, std::size_t>>>();
  // Declared last, so it is destroyed before this struct lets go of its recorders.
  std::unique_ptr<LaunchedProgram> program;

  ProgramRun(const std::string& command, std::vector<std::string> arguments, const std::string& cwd = "/",
             const LoginEnvironment::Environment& environment = plainEnvironment) {
    program = std::make_unique<LaunchedProgram>(
        command, std::move(arguments), cwd, environment,
        [batches = batches](std::vector<std::string> lines) { batches->add(std::move(lines)); },
        [errors = errors](std::string line) { errors->add(std::move(line)); },
        [exit = exit, batches = batches](std::int32_t status) {
          // Counts the lines recorded at the moment of exit. A batch arriving later would make
          // this smaller than the final lines().size(), which is how a wrong order shows.
          std::size_t lines = 0;
          for (const auto& batch : batches->values()) lines += batch.size();
          exit->add({status, lines});
        });
  }
  static ProgramRun shell(const std::string& script) { return ProgramRun("/bin/sh", {"-c", script}); }

  // Waits up to 30 seconds for the exit. -1000 lies outside the exit statuses of a process, so a
  // program that never ended can't match an expected one.
  std::int32_t status() const {
    EXPECT_TRUE(exit->waitForCount(1)) << "the program did not end";
    const auto values = exit->values();
    return values.empty() ? -1000 : values.front().first;
  }
  // Takes a snapshot without waiting, so the output is complete only once status() has returned.
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (const auto& batch : batches->values()) all.insert(all.end(), batch.begin(), batch.end());
    return all;
  }
};

TEST(LaunchedProgram, OutputArrivesAsLinesWithTheUnfinishedLineLast) {
  // Lines split at the newline only: "x\r\n\n" gives "x\r" and an empty line. The pause lets the
  // earlier output be delivered first, so "b", which has no newline, comes as a batch of its own.
  const ProgramRun run = ProgramRun::shell("printf 'a\\n'; printf 'x\\r\\n\\n'; sleep 0.05; printf 'b'");
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"a", "x\r", "", "b"}));
  EXPECT_EQ(run.batches->values().back(), std::vector<std::string>{"b"});
}

TEST(LaunchedProgram, ExitIsReportedAfterAllOutputWithItsStatus) {
  struct Case {
    std::string script;
    std::int32_t status;
  };
  // A program ended by a signal reports 128 plus the signal's number: 128 + 9 = 137 for KILL, 128
  // + 15 = 143 for TERM.
  const Case cases[] = {
      {"i=0; while [ $i -lt 2000 ]; do echo line $i; i=$((i+1)); done", 0},
      {"echo x; exit 3", 3},
      {"echo x; kill -KILL $$", 137},
      {"echo x; kill -TERM $$", 143},
  };
  for (const Case& c : cases) {
    const ProgramRun run = ProgramRun::shell(c.script);
    EXPECT_EQ(run.status(), c.status) << c.script;
    const std::size_t lines = run.lines().size();
    EXPECT_EQ(run.exit->values().front().second, lines) << c.script;
  }
}

TEST(LaunchedProgram, StandardErrorGoesToItsOwnCallbackLineByLine) {
  const ProgramRun run = ProgramRun::shell("echo out; printf 'e1\\ne2\\ne3' >&2");
  EXPECT_EQ(run.status(), 0);
  // Errors are waited for separately, as the exit status says nothing here about how far they have
  // come. "e3" counts although no newline ends it.
  EXPECT_TRUE(run.errors->waitForCount(3));
  EXPECT_EQ(run.errors->values(), (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(run.lines(), std::vector<std::string>{"out"});
}

TEST(LaunchedProgram, RunsInItsFolderWithExactlyItsEnvironmentAndDescriptors) {
  TemporaryFolder folder;
  // A descriptor this process leaked without close-on-exec must not reach it.
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Any of 0 to 2 would be replaced by the program's own standard streams and prove nothing.
  ASSERT_GE(leaked, 3);
  // The program lists its own descriptors; 3 is the listing's own handle.
  // (A shell listing itself is not exact: it holds pipe ends or saved
  // descriptors while the listing runs.)
  const ProgramRun run("/bin/sh", {"-c", "pwd -P; /usr/bin/env; exec /bin/ls -m /proc/self/fd"}, folder.path(),
                       {{"ONLY", "this one"}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(run.status(), 0);
  ::close(leaked);
  const std::vector<std::string> lines = run.lines();
  ASSERT_GE(lines.size(), 3u);
  // pwd -P prints the path with symbolic links resolved, so the expected path has to be resolved
  // too.
  EXPECT_EQ(lines[0], std::filesystem::canonical(folder.path()).string());
  // The first line is from pwd and the last from ls, whose -m puts the whole listing on one line.
  // What lies between is the environment.
  std::vector<std::string> environment(lines.begin() + 1, lines.end() - 1);
  std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("PWD="); });  // the shell's own
  std::sort(environment.begin(), environment.end());
  EXPECT_EQ(environment, (std::vector<std::string>{"ONLY=this one", "PATH=/usr/bin:/bin"}));
  // A leaked descriptor would add an entry: had it been 3, the listing's own handle would move to
  // 4 and the line would end in "3, 4".
  EXPECT_EQ(lines.back(), "0, 1, 2, 3");
}

TEST(LaunchedProgram, LeadsItsOwnProcessGroup) {
  // Without arguments cat waits for input, so it is still running when its group is looked up.
  const ProgramRun run("/bin/cat", {});
  EXPECT_EQ(::getpgid(run.program->pid()), run.program->pid());
  run.program->stop(std::chrono::seconds(5));
  EXPECT_EQ(run.status(), 0);  // cat ends when its input closes, before any signal
}

TEST(LaunchedProgram, WritesGoThroughExactlyAsGiven) {
  // head ends by itself after 12 bytes, which are the 9 of the first write and the 3 of the
  // second. A newline added between the writes would change the output.
  const ProgramRun run("/usr/bin/head", {"-c", "12"});
  run.program->write("hello\nwor");
  run.program->write("ld!");
  EXPECT_EQ(run.status(), 0);
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"hello", "world!"}));
}

// Writes wait in the program's own queue: a program that does not read
// never holds up the writer, and one that reads late gets every byte in
// order.
TEST(LaunchedProgram, WritesNeverBlockTheWriter) {
  const std::string chunk(64 << 10, 'x');
  constexpr int chunks = 64;  // 4 MiB, many pipe buffers
  const ProgramRun deaf = ProgramRun::shell("exec sleep 1000");
  // Reads only once it is told to go on (by the end of its first line).
  const ProgramRun late = ProgramRun::shell("read go; exec wc -c");
  platform::Semaphore written;
  // Writes on a thread of its own, so that a blocked write shows as a timeout below and doesn't
  // hang the test.
  std::thread writer([&] {
    for (int i = 0; i < chunks; ++i) deaf.program->write(chunk);
    late.program->write("go\n");
    for (int i = 0; i < chunks; ++i) late.program->write(chunk);
    written.signal();
  });
  const bool returned = written.wait(std::chrono::seconds(30));
  if (!returned) deaf.program->stop(std::chrono::milliseconds(1));  // lets a blocked writer go
  // Has to come before the assertion, which returns on failure: destroying a thread that is still
  // joinable ends the whole process.
  writer.join();
  ASSERT_TRUE(returned) << "a write waited for the program";
  // wc prints its count only at the end of its input, which stopping brings about. The long grace
  // leaves time for the queued chunks to be read first.
  late.program->stop(std::chrono::seconds(30));
  EXPECT_EQ(late.status(), 0);
  // 65536 * 64 = 4194304 bytes; the "go" line is not among them because read consumed it.
  EXPECT_EQ(late.lines(), std::vector<std::string>{std::to_string(chunk.size() * chunks)});
  deaf.program->stop(std::chrono::milliseconds(10));
  EXPECT_EQ(deaf.status(), 143);
}

TEST(LaunchedProgram, WritesToAProgramThatClosedItsInputAreIgnored) {
  const ProgramRun run = ProgramRun::shell("exec 0<&-; echo closed; sleep 30");
  // The script prints after closing its input, so from here on nobody reads the pipe.
  ASSERT_TRUE(run.batches->waitForCount(1));
  const std::string big(1 << 20, 'x');
  run.program->write(big);  // EPIPE, and this process lives on
  run.program->stop(std::chrono::milliseconds(10));
  EXPECT_EQ(run.status(), 143);
  run.program->write("after the end");
}

TEST(LaunchedProgram, StopEndsAGroupThatIgnoresTerminationWithAKill) {
  const auto start = std::chrono::steady_clock::now();
  // An ignored signal stays ignored in child processes, so the sleep survives TERM as well. Its id
  // is printed after the trap is set, so seeing the line means the trap is in place.
  const ProgramRun run = ProgramRun::shell("trap '' TERM; sleep 1000 & echo $!; wait");
  ASSERT_TRUE(run.batches->waitForCount(1));
  const pid_t child = std::stoi(run.lines().front());
  run.program->stop(std::chrono::seconds(2));
  EXPECT_EQ(run.status(), 137);
  // SIGKILL comes two graces after the call, never earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Only the shell's status is reported, so the child is checked by its id to show that the kill
  // reached the whole group.
  EXPECT_TRUE(testing::processGone(child));
}

TEST(LaunchedProgram, AProgramThatCannotStartThrowsAndCallsNothing) {
  TemporaryFolder folder;
  struct Case {
    std::string command;
    std::string cwd;
    std::string message;
  };
  // A missing working folder gives the same error text as a missing program, and the message still
  // names the command, not the folder.
  const Case cases[] = {
      {folder / "missing", "/", "can't start " + folder / "missing" + ": No such file or directory"},
      {folder.write("plain", "text"), "/", "can't start " + folder / "plain" + ": Permission denied"},
      {"/bin/sh", folder / "missing", "can't start /bin/sh: No such file or directory"},
  };
  for (const Case& c : cases) {
    bool called = false;
    try {
      LaunchedProgram program(
          c.command, {}, c.cwd, plainEnvironment, [&](auto) { called = true; }, [&](auto) { called = true; },
          [&](auto) { called = true; });
      ADD_FAILURE() << "started " << c.command;
    } catch (const kit::RPCError& error) {
      // -32603 is the JSON-RPC code for an internal error.
      EXPECT_EQ(error.code(), -32603);
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_FALSE(called);
  }
}

}  // namespace
}  // namespace sorvenix::host
