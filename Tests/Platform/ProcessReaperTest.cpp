#include "Platform/Dispatch/ProcessReaper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "Support/ReadPipe.hpp"
#include "Support/ShellScript.hpp"

extern char** environ;

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// One child's exit as its handler saw it. Shared with the handler, which may
// outlive a failed test.
struct ExitRecord {
  Semaphore reported;
  std::atomic<int> status{-2};
  std::atomic<int> calls{0};
  std::atomic<bool> onQueue{false};
};

ProcessReaper::ExitHandler recordInto(std::shared_ptr<ExitRecord> record, const SerialQueue* queue = nullptr) {
  return [record, queue](int status) {
    record->onQueue = queue != nullptr && queue->isCurrent();
    record->status = status;
    record->calls.fetch_add(1);
    record->reported.signal();
  };
}

// A child of this process that no watch covers, exited with status 7 and
// left for its owner (the test) to reap by its pid; -1 when it could not be
// made.
pid_t unwatchedChildThatExited() {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return -1;
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0 ? pid : -1;
}

TEST(ProcessReaper, ReportsTheRawWaitStatusOnceOnTheChosenQueue) {
  struct Row {
    const char* script;
    int status;
  };
  const Row rows[] = {
      {"exit 0", 0}, {"exit 3", 768}, {"exit 255", 255 << 8}, {"kill -KILL $$", SIGKILL}, {"kill -TERM $$", SIGTERM},
  };
  SerialQueue queue("sorvenix.test.exits");
  for (const Row& row : rows) {
    auto record = std::make_shared<ExitRecord>();
    SpawnedProcess child = spawn(testing::shellScript(row.script), queue, recordInto(record, &queue));
    ASSERT_TRUE(record->reported.wait(30s)) << row.script;
    EXPECT_EQ(record->status.load(), row.status) << row.script;
    EXPECT_TRUE(record->onQueue.load()) << row.script;
    EXPECT_TRUE(child.process->reaped());
    // Once reaped, the pid may belong to anyone: nothing is sent any more.
    EXPECT_EQ(child.process->signal(SIGKILL), ESRCH);
    EXPECT_EQ(child.process->signalGroup(SIGKILL), ESRCH);
    queue.sync([] {});
    EXPECT_EQ(record->calls.load(), 1) << row.script;
  }
}

TEST(ProcessReaper, ManyChildrenExitingTogetherEachReportTheirOwnStatus) {
  constexpr int kChildren = 64;
  SerialQueue queue("sorvenix.test.many-exits");
  std::mutex mutex;
  std::map<int, int> statuses;  // child number to status + 1 per report; guarded by mutex
  std::map<int, int> expected;
  Semaphore reported;
  std::vector<SpawnedProcess> children;
  for (int i = 0; i < kChildren; ++i) {
    // Each waits for the end of its input, so that all exit at about once.
    SpawnOptions options = testing::shellScript("read x; exit " + std::to_string(i));
    options.input = ChildStream::pipe;
    children.push_back(spawn(options, queue, [&, i](int status) {
      std::lock_guard lock(mutex);
      statuses[i] += status + 1;
      reported.signal();
    }));
    expected[i] = (i << 8) + 1;
  }
  for (SpawnedProcess& child : children) child.input.reset();
  for (int i = 0; i < kChildren; ++i) ASSERT_TRUE(reported.wait(30s));
  queue.sync([] {});
  std::lock_guard lock(mutex);
  EXPECT_EQ(statuses, expected);
}

TEST(ProcessReaper, ChildThatExitedBeforeTheWatchIsReported) {
  pid_t pid = -1;
  char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  // Wait until it is a zombie, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);

  ProcessReaper reaper;
  SerialQueue queue("sorvenix.test.late-watch");
  auto record = std::make_shared<ExitRecord>();
  reaper.watch(ProcessHandle::open(pid), queue, recordInto(record));
  ASSERT_TRUE(record->reported.wait(30s));
  EXPECT_EQ(record->status.load(), 0);
}

TEST(ProcessReaper, LeavesChildrenItDoesNotWatchToTheirOwners) {
  // A child someone else spawned and waits for by its pid.
  const pid_t other = unwatchedChildThatExited();
  ASSERT_GT(other, 0);

  // A watched child exits after it; the reaper must take only its own.
  SerialQueue queue("sorvenix.test.own-children");
  auto record = std::make_shared<ExitRecord>();
  spawn(testing::shellScript("exit 1"), queue, recordInto(record));
  ASSERT_TRUE(record->reported.wait(30s));

  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(ProcessReaper, GroupSignalReachesWhatTheChildStarted) {
  SerialQueue queue("sorvenix.test.group");
  auto record = std::make_shared<ExitRecord>();
  SpawnOptions options = testing::shellScript("sleep 60 & echo started; wait");
  options.newProcessGroup = true;
  options.output = ChildStream::pipe;
  SpawnedProcess child = spawn(options, queue, recordInto(record));
  ASSERT_EQ(testing::readLine(child.output.get()), "started");

  EXPECT_EQ(child.process->signalGroup(SIGKILL), 0);
  ASSERT_TRUE(record->reported.wait(30s));
  EXPECT_EQ(record->status.load(), SIGKILL);
  // The sleep held the pipe's write end too: end of input means it died.
  EXPECT_EQ(testing::readToEnd(child.output.get()), "");
}

// A watched group leader that made this process the parent of a child of
// its own (clone with CLONE_PARENT) and exited: its group's end kills that
// child, which nobody here started or waits for, and the reaper reaps it.
// A child of this process outside the group stays its owner's to reap.
TEST(ProcessReaper, ReapsTheChildrenAGroupLeaderHandedToThisProcess) {
  const pid_t other = unwatchedChildThatExited();
  ASSERT_GT(other, 0);

  int handed[2];
  ASSERT_EQ(pipe2(handed, O_CLOEXEC), 0);
  const pid_t leader = fork();
  if (leader == 0) {
    setpgid(0, 0);
    const long stray = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, 0, 0, 0, 0);
    if (stray == 0) {
      for (;;) pause();
    }
    const pid_t pid = static_cast<pid_t>(stray);
    _exit(write(handed[1], &pid, sizeof pid) == sizeof pid ? 0 : 1);
  }
  ASSERT_GT(leader, 0);
  setpgid(leader, leader);
  close(handed[1]);
  ProcessReaper reaper;
  SerialQueue queue("sorvenix.test.handed");
  auto record = std::make_shared<ExitRecord>();
  reaper.watch(ProcessHandle::open(leader, true), queue, recordInto(record));
  pid_t stray = -1;
  ASSERT_EQ(read(handed[0], &stray, sizeof stray), static_cast<ssize_t>(sizeof stray));
  close(handed[0]);
  ASSERT_GT(stray, 0) << "clone with CLONE_PARENT failed";
  ASSERT_TRUE(record->reported.wait(30s));
  EXPECT_EQ(record->status.load(), 0);

  // Until it is reaped, which only its parent can do, it is this process's child (a zombie too).
  const auto isChild = [stray] {
    siginfo_t state{};
    return waitid(P_PID, static_cast<id_t>(stray), &state, WEXITED | WNOHANG | WNOWAIT) == 0;
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (isChild() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(isChild()) << "the handed child " << stray << " was left unreaped";
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other) << "the reaper took a child it did not watch";
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Runs body as the first process (pid 1) of a new pid namespace, where pids
// are handed out in order and ns_last_pid picks the next one, so that a test
// can have the kernel give a pid out again. body returns 0 on success.
// Returns the body's result, or nullopt when no namespace could be made.
std::optional<int> inNewPidNamespace(int (*body)()) {
  const uid_t uid = geteuid();
  const pid_t outer = fork();
  if (outer < 0) return std::nullopt;
  if (outer == 0) {
    if (unshare(CLONE_NEWPID) != 0) {
      if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(77);
      const std::string map = "0 " + std::to_string(uid) + " 1";
      const int fd = open("/proc/self/uid_map", O_WRONLY | O_CLOEXEC);
      if (fd < 0 || write(fd, map.data(), map.size()) != static_cast<ssize_t>(map.size())) _exit(77);
      close(fd);
    }
    const pid_t init = fork();
    if (init < 0) _exit(77);
    if (init == 0) _exit(body());
    int status = 0;
    while (waitpid(init, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  }
  int status = 0;
  while (waitpid(outer, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status);
}

// In the namespace: a child exits and is reaped, a second child gets its
// pid, and signals through the first child's handle must miss the second.
int signalAfterPidReuse() {
  // A fork of a threaded test: use fresh runtime objects only.
  ProcessReaper reaper;
  SerialQueue queue("sorvenix.test.pid-reuse");
  auto first = std::make_shared<ExitRecord>();
  SpawnOptions quick;
  quick.program = "/bin/true";
  SpawnedProcess gone = spawn(quick, queue, recordInto(first), reaper);
  if (!first->reported.wait(30s)) return 1;

  const std::string last = std::to_string(gone.process->pid() - 1);
  const int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0 || write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size())) return 77;
  close(fd);

  auto second = std::make_shared<ExitRecord>();
  SpawnOptions sleeper;
  sleeper.program = "/bin/sleep";
  sleeper.arguments = {"60"};
  sleeper.newProcessGroup = true;
  SpawnedProcess reused = spawn(sleeper, queue, recordInto(second), reaper);
  if (reused.process->pid() != gone.process->pid()) return 77;

  if (gone.process->signal(SIGKILL) != ESRCH) return 2;
  if (gone.process->signalGroup(SIGKILL) != ESRCH) return 3;
  if (reused.process->signal(SIGTERM) != 0) return 4;
  if (!second->reported.wait(30s)) return 5;
  return second->status.load() == SIGTERM ? 0 : 6;  // SIGKILL would show the stray signal
}

TEST(ProcessReaper, SignalsNeverReachAProcessThatReusedThePid) {
  const std::optional<int> result = inNewPidNamespace(signalAfterPidReuse);
  if (!result) GTEST_SKIP() << "no pid namespace (or pid reuse) here";
  EXPECT_EQ(*result, 0);
}

}  // namespace
}  // namespace sorvenix::platform
