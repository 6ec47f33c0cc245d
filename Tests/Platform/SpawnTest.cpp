#include "Platform/Process/Spawn.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SignalWaiter.hpp"
#include "Platform/Process/ParentDeath.hpp"
#include "Support/ReadPipe.hpp"
#include "Support/ShellScript.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;
using sorvenix::testing::readLine;
using sorvenix::testing::readToEnd;

// The descriptor numbers open in a process ("self" or a pid), from /proc;
// our own listing's descriptor is left out.
std::set<int> openDescriptors(const std::string& process) {
  std::set<int> fds;
  DIR* dir = opendir(("/proc/" + process + "/fd").c_str());
  if (dir == nullptr) return fds;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  }
  if (process == "self") fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

// Spawns with the exit reported to a semaphore; status() waits for it.
class Child {
 public:
  explicit Child(const SpawnOptions& options)
      : exit_(std::make_shared<Exit>()),
        spawned_(spawn(options, globalQueue(QoS::defaultQoS), [exit = exit_](int status) {
          exit->status = status;
          exit->reported.signal();
        })) {}
  ~Child() {
    if (!reported_) spawned_.process->signal(SIGKILL);
  }

  SpawnedProcess& operator*() { return spawned_; }
  SpawnedProcess* operator->() { return &spawned_; }

  int status() {
    reported_ = exit_->reported.wait(30s);
    EXPECT_TRUE(reported_);
    return exit_->status;
  }

 private:
  struct Exit {
    Semaphore reported;
    int status = -2;
  };
  std::shared_ptr<Exit> exit_;
  SpawnedProcess spawned_;
  bool reported_ = false;
};

TEST(Spawn, ChildGetsOnlyItsThreeStandardStreams) {
  // Opened without close-on-exec, as a careless library might.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  SpawnOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "echo ready; read line"};
  options.input = ChildStream::pipe;
  options.output = ChildStream::pipe;
  options.error = ChildStream::null;
  Child child(options);
  // Once the program has started up (which may open and close files of its
  // own), /proc shows the table it was given.
  ASSERT_EQ(readLine(child->output.get()), "ready");
  EXPECT_EQ(openDescriptors(std::to_string(child->process->pid())), (std::set<int>{0, 1, 2}));
  close(leaky);
  EXPECT_EQ(child->process->signal(SIGKILL), 0);
  EXPECT_EQ(child.status(), SIGKILL);
}

TEST(Spawn, ChildStartsWithNoSignalBlockedAndSigpipeAtItsDefault) {
  ignoreSigpipe();  // as every program of ours does
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved);
  SpawnOptions options;
  options.program = "/bin/cat";
  options.arguments = {"/proc/self/status"};
  options.output = ChildStream::pipe;
  Child child(options);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);

  const std::optional<std::string> status = readToEnd(child->output.get());
  ASSERT_TRUE(status.has_value());
  std::istringstream lines(*status);
  std::string line;
  unsigned long long sigBlk = ~0ull, sigIgn = ~0ull;
  while (std::getline(lines, line)) {
    if (line.rfind("SigBlk:", 0) == 0) sigBlk = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigIgn:", 0) == 0) sigIgn = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_EQ(sigBlk, 0u);
  EXPECT_EQ(sigIgn & (1ull << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(child.status(), 0);
}

TEST(Spawn, ArgumentsEnvironmentAndWorkingFolderReachTheChild) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string script = "pwd; echo \"$GREETING\"; for a in \"$@\"; do echo \"[$a]\"; done";
  SpawnOptions options = testing::shellScript(script);
  options.arguments.insert(options.arguments.end(), {"zero", "a b", "", "ü=*"});
  options.environment = std::vector<std::string>{"GREETING=hello world", "PATH=/usr/bin:/bin"};
  options.workingFolder = folder.path();
  options.output = ChildStream::pipe;
  Child child(options);
  EXPECT_EQ(readToEnd(child->output.get()),
            std::filesystem::canonical(folder.path()).string() + "\nhello world\n[a b]\n[]\n[ü=*]\n");
  EXPECT_EQ(child.status(), 0);

  // Absent environment and folder: this process's own.
  SpawnOptions inherited = testing::shellScript("pwd; echo \"$HOME\"");
  inherited.output = ChildStream::pipe;
  Child second(inherited);
  EXPECT_EQ(readToEnd(second->output.get()), std::filesystem::current_path().string() + "\n" +
                                                 std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "\n");
  EXPECT_EQ(second.status(), 0);
}

TEST(Spawn, PipesCarryBothWaysAndTheNullDeviceReadsEmpty) {
  SpawnOptions echo = testing::shellScript("read line; echo \"out:$line\"; echo \"err:$line\" >&2");
  echo.input = ChildStream::pipe;
  echo.output = ChildStream::pipe;
  echo.error = ChildStream::pipe;
  Child child(echo);
  ASSERT_EQ(write(child->input.get(), "ping\n", 5), 5);
  EXPECT_EQ(readLine(child->output.get()), "out:ping");
  EXPECT_EQ(readLine(child->error.get()), "err:ping");
  EXPECT_EQ(child.status(), 0);

  SpawnOptions cat;
  cat.program = "/bin/cat";
  cat.input = ChildStream::null;
  cat.output = ChildStream::pipe;
  Child reader(cat);
  EXPECT_EQ(readToEnd(reader->output.get()), "");
  EXPECT_EQ(reader.status(), 0);
}

TEST(Spawn, ErrorCanJoinTheOutputPipeInTheOrderWritten) {
  SpawnOptions both = testing::shellScript("printf a; printf b >&2; printf c");
  both.output = ChildStream::pipe;
  both.error = ChildStream::sameAsOutput;
  Child child(both);
  EXPECT_FALSE(child->error.valid());
  EXPECT_EQ(readToEnd(child->output.get()), "abc");
  EXPECT_EQ(child.status(), 0);

  SpawnOptions wrong = testing::shellScript("true");
  wrong.output = ChildStream::sameAsOutput;
  EXPECT_THROW(Child{wrong}, std::system_error);
}

TEST(Spawn, FailuresThrowTheErrorAndLeaveNothingOpen) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string plainFile = folder.write("plain", "#!/bin/sh\n");
  struct Row {
    const char* name;
    SpawnOptions options;
    int error;
  };
  auto with = [](std::string program, std::optional<std::string> cwd = std::nullopt,
                 std::vector<std::string> arguments = {}) {
    SpawnOptions options;
    options.program = std::move(program);
    options.workingFolder = std::move(cwd);
    options.arguments = std::move(arguments);
    options.input = options.output = options.error = ChildStream::pipe;
    return options;
  };
  const Row rows[] = {
      {"missing program", with(folder / "absent"), ENOENT},
      {"not executable", with(plainFile), EACCES},
      {"missing working folder", with("/bin/true", folder / "absent"), ENOENT},
      {"working folder is a file", with("/bin/true", plainFile), ENOTDIR},
      {"NUL in an argument", with("/bin/true", std::nullopt, {std::string("a\0b", 3)}), EINVAL},
  };
  processReaper();  // its own descriptors, made once, are not what is counted
  globalQueue(QoS::defaultQoS);
  const std::set<int> before = openDescriptors("self");
  for (const Row& row : rows) {
    try {
      spawn(row.options, globalQueue(QoS::defaultQoS), [](int) { ADD_FAILURE() << "no child, no exit"; });
      ADD_FAILURE() << row.name << ": spawned";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code().value(), row.error) << row.name << ": " << error.what();
    }
    // Only new ones count: threads of earlier tests may still close theirs.
    std::set<int> added;
    std::ranges::set_difference(openDescriptors("self"), before, std::inserter(added, added.end()));
    EXPECT_EQ(added, std::set<int>()) << row.name;
  }
}

// A child that ends with this process finds this process's id in its
// environment, in place of an entry of that name it was given, and is
// forked from a thread that outlives the one that asked: the kernel sends
// the parent-death signal when the thread that forked the child ends.
TEST(Spawn, AChildEndingWithThisProcessIsToldItsIdAndOutlivesTheThreadThatAsked) {
  SpawnOptions options;
  options.program = "/usr/bin/setpriv";
  options.arguments = {"--pdeathsig", "KILL", "--", "/bin/sh", "-c",
                       "echo \"$" + std::string(parentVariable) + "\"; while read line; do echo \"$line\"; done"};
  options.environment = std::vector<std::string>{std::string(parentVariable) + "=1", "PATH=/usr/bin:/bin"};
  options.input = ChildStream::pipe;
  options.output = ChildStream::pipe;
  options.endWithParent = true;
  std::optional<Child> child;
  std::optional<std::string> told;
  // The thread waits for the child's first line: by then the child has asked for the signal.
  std::thread([&] {
    child.emplace(options);
    told = readLine((*child)->output.get());
  }).join();
  EXPECT_EQ(told, std::to_string(getpid()));
  for (const std::string line : {"still here", "and here"}) {
    ASSERT_EQ(::write((*child)->input.get(), (line + "\n").data(), line.size() + 1),
              static_cast<ssize_t>(line.size() + 1));
    EXPECT_EQ(readLine((*child)->output.get()), line) << "the child ended with the thread that asked";
  }
  (*child)->input.reset();
  EXPECT_EQ(child->status(), 0);
}

TEST(SpawnDeathTest, WorksWhenThisProcessHasClosedItsStandardStreams) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The error pipe then lands on descriptors 0 and 1, where the child's
  // null input and output go first; they must not replace its end.
  EXPECT_EXIT(
      {
        DispatchQueue& queue = globalQueue(QoS::defaultQoS);
        processReaper();  // its descriptors are made before the closes
        close(0);
        close(1);
        SpawnOptions options = testing::shellScript("echo to-error >&2");
        options.input = ChildStream::null;
        options.output = ChildStream::null;
        options.error = ChildStream::pipe;
        Semaphore exited;
        SpawnedProcess child = spawn(options, queue, [&](int) { exited.signal(); });
        const bool arrived = readLine(child.error.get()) == "to-error";
        _exit(arrived && exited.wait(30s) ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sorvenix::platform
