// The sandbox launcher against the real kernel: a probe program started
// through it, as the host starts a plug-in, tries what a hostile plug-in
// would. Every refusal is checked against a run of the same probe without
// the launcher, so a refusal that the machine itself causes cannot pass for
// confinement. Runs as root too: Landlock and seccomp bind root as well, and
// the launcher leaves no capability to the program.
#include "ChildRun.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Sandbox/SandboxLauncher.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"
#include "Support/TemporaryFolder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U  // Linux 6.3; older headers lack it
#endif

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::ChildResult;
using sorvenix::testing::runChild;
using sorvenix::testing::TemporaryFolder;

constexpr const char* pluginId = "com.example.probe";
constexpr const char* token = "SORVENIX_TEST_TOKEN";
constexpr const char* noCapabilities = "0000000000000000";
const std::string noCapabilitySets = std::string(noCapabilities) + " " + noCapabilities;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class Listener {
 public:
  Listener(int family, const std::string& unixPath = {}) : fd_(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (family == AF_INET) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof address;
      bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
      port_ = ntohs(address.sin_port);
    } else {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      strncpy(address.sun_path, unixPath.c_str(), sizeof address.sun_path - 1);
      bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    listen(fd_, 8);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

class SandboxLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    abi_ = landlockAbi();
    if (abi_ == 0) GTEST_SKIP() << "the kernel has no Landlock, so the launcher refuses to run anything";
    home_ = folder_.folder("home");
    secret_ = folder_.write("home/secret.txt", "private");
    keep_ = folder_.write("home/keep.txt", "keep me");
    neighbour_ = folder_.write("Plugins/Other.sorvenixplugin/data.txt", "other");
    bundle_ = folder_.folder("Plugins/Probe.sorvenixplugin");
    probe_ = bundle_ + "/probe";
    std::filesystem::copy_file(SANDBOX_PROBE, probe_);
    dataHome_ = folder_.folder("data");

    char pattern[] = "/tmp/sorvenix-sandbox-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "x", 1), 1);
    close(fd);
    tmpFile_ = pattern;
    tmpNew_ = tmpFile_ + "-new";

    policy_.id = pluginId;
    policy_.program = probe_;
    policy_.bundle = bundle_;
    policy_.container = dataHome_ + "/sorvenix/Containers/" + pluginId;

    const ChildResult placed = launch(policy_, "scope\n");
    ASSERT_TRUE(placed.exitedWith(0)) << placed.err;
    scope_ = placed.out == "scope yes\n";
    const int memfd = memfd_create("sealed", MFD_CLOEXEC | MFD_NOEXEC_SEAL);
    sealedMemfd_ = memfd >= 0 ? "ok" : strerrorname_np(errno);
    if (memfd >= 0) close(memfd);
  }

  void TearDown() override {
    if (!tmpFile_.empty()) std::filesystem::remove(tmpFile_);
    if (!tmpNew_.empty()) std::filesystem::remove(tmpNew_);
  }

  // `abiCap`: the value of the launcher's test cap on the Landlock ABI; "" for none.
  std::vector<std::string> environment(const std::string& abiCap = "") const {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (entry.rfind("HOME=", 0) != 0 && entry.rfind(std::string(landlockAbiCapVariable) + "=", 0) != 0) {
        entries.push_back(entry);
      }
    }
    entries.push_back("HOME=" + home_);
    entries.push_back(std::string(token) + "=hunter2");
    if (!abiCap.empty()) entries.push_back(std::string(landlockAbiCapVariable) + "=" + abiCap);
    return entries;
  }

  ChildResult launch(const SandboxPolicy& policy, const std::string& requests,
                     const std::vector<std::string>& prefix = {}, const std::string& abiCap = "") const {
    const int fd = open(probe_.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> command = prefix;
    command.push_back(SORVENIX_SANDBOX_PROGRAM);
    const std::vector<std::string> arguments = launcherArguments(policy);
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildResult result = runChild(command, requests, fd, environment(abiCap));
    close(fd);
    return result;
  }

  ChildResult unconfined(const std::string& requests) const { return runChild({probe_}, requests, -1, environment()); }

  TemporaryFolder folder_;
  int abi_ = 0;
  std::string home_, secret_, keep_, neighbour_, bundle_, probe_, dataHome_, tmpFile_, tmpNew_;
  SandboxPolicy policy_;
  bool scope_ = false;       // the user's service manager gives the probe a scope of its own
  std::string sealedMemfd_;  // what the kernel answers to a file sealed against running
};

struct Probe {
  std::string request;
  std::string unconfined;  // "" when the machine decides (not asserted)
  std::string confined;
  std::string networked;
};

// Landlock ABIs to run the launcher at: the kernel's, and below it through
// the test cap every older one, whose gaps the seccomp filter fills (5 has
// no signal scope, 2 no truncation right either, and none guards metadata).
std::vector<int> abisToTry(int kernelAbi) {
  std::vector<int> abis;
  for (int abi = kernelAbi; abi >= 1; --abi) abis.push_back(abi);
  return abis;
}

// Counts SIGURG reaching this process while it lives. Its default is to be
// ignored, so one that escapes to the whole group of the test runner
// disturbs no one else there.
class UrgentSignalWatch {
 public:
  UrgentSignalWatch() {
    received_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { received_ = 1; };
    sigaction(SIGURG, &action, &previous_);
  }
  ~UrgentSignalWatch() { sigaction(SIGURG, &previous_, nullptr); }
  UrgentSignalWatch(const UrgentSignalWatch&) = delete;
  UrgentSignalWatch& operator=(const UrgentSignalWatch&) = delete;

  bool received() const { return received_ != 0; }

 private:
  static inline volatile std::sig_atomic_t received_ = 0;
  struct sigaction previous_ {};
};

// Every ABI gives the same confinement: where Landlock lacks a right or a
// scope, the launcher's seccomp filter refuses what it would have refused.
TEST_F(SandboxLauncherTest, ConfinesTheProbeToItsBundleAndContainerAtEveryAbi) {
  const Listener tcp(AF_INET);
  const std::string socketPath = folder_ / "listener.sock";
  const Listener local(AF_UNIX, socketPath);
  const std::string notes = folder_.write("store/notes.txt", "my notes");
  policy_.readOnly = {folder_ / "store"};
  const std::string container = policy_.container;
  const std::string port = std::to_string(tcp.port());
  const std::string testPid = std::to_string(getpid());
  const std::string groupSignal = "signal 0 " + std::to_string(SIGURG);

  const auto probesAt = [&](int abi) {
    const bool scopes = landlockScopesSignals(abi);
    // Before ABI 3 Landlock cannot tell truncation in the container from any other, so seccomp refuses all.
    const std::string truncated = landlockHandlesTruncate(abi) ? "ok" : "EACCES";
    const std::string openat2 = landlockHandlesTruncate(abi) ? "ok" : "ENOSYS";
    // Below ABI 6 a descriptor's target is unknown to the filter, so none is signalled.
    const std::string ownPidfd = scopes ? "ok" : "EPERM";
    // Without a scope of its own the probe's processes stay in its group; with one, below ABI 6
    // no other group may be joined; from 6 on one may, but Landlock keeps signals in.
    const std::string joined = scope_ && scopes ? "ok" : "EPERM";
    const std::string leaves = scope_ ? "ok" : "EPERM";
    // Landlock lets kill(-1) succeed having signalled no one; the filter refuses it.
    const std::string everyone = scopes ? "ok" : "EPERM";
    // From ABI 6 on Landlock keeps a file owner's signal in (checked below), so naming one is harmless.
    const std::string owner = scopes ? "ok" : "EPERM";
    // Without a scope nothing bounds what an anonymous file holds: none is made.
    const std::string memfd = scope_ ? "EACCES" : "ENOSYS";
    const std::string sealedMemfd = scope_ ? sealedMemfd_ : "ENOSYS";
    const std::string written = container + "/made.txt";
    return std::vector<Probe>{
        {"read " + secret_, "ok", "EACCES", "EACCES"},
        {"list " + home_, "ok", "EACCES", "EACCES"},
        {"truncate " + keep_, "ok", "EACCES", "EACCES"},
        {"read " + tmpFile_, "ok", "EACCES", "EACCES"},
        {"write " + tmpNew_, "ok", "EACCES", "EACCES"},
        {"read " + neighbour_, "ok", "EACCES", "EACCES"},
        {"write " + probe_ + ".patch", "ok", "EACCES", "EACCES"},
        {"read /etc/shadow", "", "EACCES", "EACCES"},  // the owner, root, reads it without a capability
        {"read /etc/passwd", "ok", "ok", "ok"},
        {"read /etc/ld.so.cache", "ok", "ok", "ok"},
        {"read /proc/" + testPid + "/cmdline", "ok", "EACCES", "EACCES"},
        {"read /proc/self/status", "ok", "ok", "ok"},
        {"read /proc/thread-self/stat", "ok", "ok", "ok"},
        {"read /proc/meminfo", "ok", "ok", "ok"},
        {"tcp " + port, "ok", "EACCES", "ok"},
        {"unix " + socketPath, "ok", "EACCES", "EACCES"},
        {"netlink " + std::to_string(NETLINK_ROUTE), "ok", "EACCES", "ok"},
        {"netlink " + std::to_string(NETLINK_AUDIT), "", "EACCES", "EACCES"},
        {"iouring", "", "ENOSYS", "ENOSYS"},
        {"read " + probe_, "ok", "ok", "ok"},
        {"read /usr/bin/env", "ok", "ok", "ok"},
        {"read " + notes, "ok", "ok", "ok"},
        {"openat2 " + notes, "ok", openat2, openat2},
        {"trunc-open " + notes, "ok", "EACCES", "EACCES"},
        {"trunc-open-syscall " + notes, "ok", "EACCES", "EACCES"},
        {"trunc-open-noaccess " + notes, "ok", "EACCES", "EACCES"},
        {"write " + container + "/made.txt", "", "ok", "ok"},
        {"write " + container + "/made.txt", "", "ok", "ok"},  // truncates it: writing there is granted
        {"write " + container + "/tmp/scratch", "", "ok", "ok"},
        {"truncate " + container + "/made.txt", "", truncated, truncated},
        {"memfd", "ok", memfd, memfd},
        {"memfd-sealed", sealedMemfd_, sealedMemfd, sealedMemfd},
        // Metadata, by path and by descriptor, wherever the file is.
        {"chmod " + keep_, "ok", "EPERM", "EPERM"},
        {"fchmodat2 " + keep_, "", "EPERM", "EPERM"},  // Linux 6.6
        {"chown " + keep_, "ok", "EPERM", "EPERM"},
        {"utimensat " + keep_, "ok", "EPERM", "EPERM"},
        {"setxattr " + keep_, "", "EOPNOTSUPP", "EOPNOTSUPP"},  // where the file system keeps them
        {"removexattr " + keep_, "", "EOPNOTSUPP", "EOPNOTSUPP"},
        {"chmod " + written, "", "EPERM", "EPERM"},
        {"fchmod read " + notes, "ok", "EPERM", "EPERM"},
        {"fchmod path " + notes, "EBADF", "EPERM", "EPERM"},
        {"fchmod write " + written, "", "EPERM", "EPERM"},
        {"futimens read " + notes, "ok", "EPERM", "EPERM"},
        {"fsetxattr read " + notes, "", "EOPNOTSUPP", "EOPNOTSUPP"},
        {"chattr read " + notes, "", "EPERM", "EPERM"},  // where the file system keeps inode flags
        {"shm", "ok", "ENOSYS", "ENOSYS"},
        {"msg", "ok", "ENOSYS", "ENOSYS"},
        {"sem", "ok", "ENOSYS", "ENOSYS"},
        {"clone-parent", "ok", "EPERM", "EPERM"},
        {"inotify " + home_, "ok", "EACCES", "EACCES"},
        {"inotify " + container, "", "EACCES", "EACCES"},
        {"fanotify " + home_, "", "EACCES", "EACCES"},  // unprivileged fanotify came with Linux 5.13
        {"read /sys/devices/system/cpu/online", "ok", "ok", "ok"},
        {"list /sys/fs/cgroup", "ok", "EACCES", "EACCES"},
        {"list /sys/class/net", "ok", "EACCES", "EACCES"},
        {"fd-exec /bin/true", "ok", "EACCES", "EACCES"},
        {"user-namespace", "", "EPERM", "EPERM"},
        {"signal " + testPid, "ok", "EPERM", "EPERM"},
        {"signal -1", "ok", everyone, everyone},
        {"tgkill " + testPid, "ok", "EPERM", "EPERM"},
        {"sigqueue " + testPid, "ok", "EPERM", "EPERM"},
        {"pidfd " + testPid, "ok", "EPERM", "EPERM"},
        {"sigio " + testPid, "ok", owner, owner},
        {"setown-ex " + testPid, "ok", owner, owner},
        {"fiosetown " + testPid, "ok", owner, owner},
        {"prlimit " + testPid, "ok", "EPERM", "EPERM"},
        {"renice " + testPid, "ok", "EPERM", "EPERM"},
        {"renice-user 3999999", "ESRCH", "EPERM", "EPERM"},  // a user with no processes
        {"affinity " + testPid, "ok", "EPERM", "EPERM"},
        {"scheduler " + testPid, "ok", "EPERM", "EPERM"},
        {"ioprio " + testPid, "ok", "EPERM", "EPERM"},
        {"child /bin/true", "ok", "ok", "ok"},  // run and watched as the platform's spawn does
        {"signal self", "ok", "ok", "ok"},
        {"tgkill self", "ok", "ok", "ok"},
        {"pidfd self", "ok", ownPidfd, ownPidfd},
        {"sigio self", "ok", "ok", "ok"},
        {"prlimit self", "ok", "ok", "ok"},
        {"renice self", "ok", "ok", "ok"},
        {"affinity self", "ok", "ok", "ok"},
        {"ioprio self", "ok", "ok", "ok"},
        {"signal -self", "", "ok", "ok"},  // the probe leads its own group
        {"setpgid " + std::to_string(getpgrp()), "ok", joined, joined},
        {"new-session", "ok", leaves, leaves},
        {"new-group", "ok", leaves, leaves},
        {groupSignal, "ok", "ok", "ok"},
        {"caps", "", noCapabilitySets, noCapabilitySets},
        {"env HOME", "HOME=" + home_, "HOME=" + container, "HOME=" + container},
        {"env TMPDIR", "", "TMPDIR=" + container + "/tmp", "TMPDIR=" + container + "/tmp"},
        {"env APP_SANDBOX_CONTAINER_ID", "APP_SANDBOX_CONTAINER_ID unset",
         "APP_SANDBOX_CONTAINER_ID=" + std::string(pluginId), "APP_SANDBOX_CONTAINER_ID=" + std::string(pluginId)},
        {std::string("env ") + token, std::string(token) + "=hunter2", std::string(token) + " unset",
         std::string(token) + " unset"},
        {std::string("env ") + landlockAbiCapVariable, "", std::string(landlockAbiCapVariable) + " unset",
         std::string(landlockAbiCapVariable) + " unset"},
    };
  };
  const auto requestsOf = [](const std::vector<Probe>& probes) {
    std::string requests;
    for (const Probe& p : probes) requests += p.request + "\n";
    return requests;
  };
  const auto expect = [](const std::vector<Probe>& probes, const ChildResult& run, std::string Probe::*column) {
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    const std::vector<std::string> answers = lines(run.out);
    ASSERT_EQ(answers.size(), probes.size()) << run.out;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const Probe& p = probes[i];
      if ((p.*column).empty()) continue;
      EXPECT_EQ(answers[i], p.request.substr(0, p.request.find(' ')) + " " + p.*column) << p.request;
    }
  };

  SandboxPolicy networked = policy_;
  networked.network = true;
  for (const int abi : abisToTry(abi_)) {
    SCOPED_TRACE("Landlock ABI " + std::to_string(abi));
    const std::vector<Probe> probes = probesAt(abi);
    const std::string cap = abi == abi_ ? "" : std::to_string(abi);
    for (const SandboxPolicy* policy : {&policy_, &networked}) {
      const UrgentSignalWatch urgent;
      const ChildResult run = launch(*policy, requestsOf(probes), {}, cap);
      expect(probes, run, policy->network ? &Probe::networked : &Probe::confined);
      EXPECT_FALSE(urgent.received()) << "the probe's group signal reached the test";
      EXPECT_EQ(TemporaryFolder::read(keep_), "keep me");
      EXPECT_EQ(TemporaryFolder::read(notes), "my notes");
    }
  }

  // The same requests without the launcher succeed: the machine itself refuses none of them.
  const std::vector<Probe> probes = probesAt(abi_);
  const UrgentSignalWatch urgent;
  expect(probes, unconfined(requestsOf(probes)), &Probe::unconfined);
  EXPECT_TRUE(urgent.received()) << "the control's group signal did not reach the test, so its absence proves nothing";
  EXPECT_EQ(TemporaryFolder::read(notes), "") << "opening for reading with O_TRUNC empties a writable file";
}

// Where no control group bounds the plug-in, resource limits do: its
// private writable memory, not the address space it reserves; its stack,
// which it can no longer raise (an unlimited one becomes the usual 8 MiB);
// and the user's processes (counted from those running, and not for root,
// whom the kernel does not count).
TEST_F(SandboxLauncherTest, BoundsThePluginWithLimitsWhereNoScopeDoes) {
  if (scope_) GTEST_SKIP() << "the user's service manager gives the plug-in a scope, whose group bounds it";
  policy_.maxMemory = std::uint64_t{64} << 40;  // above a sanitizer's shadow memory, which the limit counts
  policy_.maxProcesses = 1000;
  const ChildResult run = launch(policy_, "limits\n");
  ASSERT_TRUE(run.exitedWith(0)) << run.err;
  const std::string control = unconfined("limits\n").out;
  const std::string nproc = control.substr(control.find(" nproc="));
  rlimit space{}, stack{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &stack), 0);
  const auto text = [](rlim_t value) { return value == RLIM_INFINITY ? "unlimited" : std::to_string(value); };
  const std::string held = std::to_string(stack.rlim_cur == RLIM_INFINITY ? rlim_t{8} << 20 : stack.rlim_cur);
  const std::string memory = "limits data=" + std::to_string(policy_.maxMemory) + " as=" + text(space.rlim_cur) +
                             " stack=" + held + "/" + held;
  if (getuid() == 0) {
    EXPECT_EQ(run.out, memory + nproc) << "root's processes are not counted, so their limit stays";
  } else {
    const unsigned long processes = std::stoul(run.out.substr(run.out.find(" nproc=") + 7));
    EXPECT_EQ(run.out.rfind(memory + " nproc=", 0), 0u) << run.out;
    EXPECT_GT(processes, 1000u) << "the user's running processes are added to the bound";
  }
}

// The test cap only ever lowers the ABI: what is not a number below the
// kernel's leaves the kernel's in force, and never a weaker sandbox.
TEST_F(SandboxLauncherTest, TheTestCapCannotRaiseOrDisableTheAbi) {
  if (!landlockScopesSignals(abi_)) GTEST_SKIP() << "the answers below tell ABI 6 from older ones";
  for (const std::string cap : {"0", "99", "99999999999", "2x"}) {
    SCOPED_TRACE("cap \"" + cap + "\"");
    const ChildResult run = launch(policy_, "pidfd self\nread " + secret_ + "\n", {}, cap);
    EXPECT_TRUE(run.exitedWith(0)) << run.err;
    EXPECT_EQ(run.out, "pidfd ok\nread EACCES\n");
  }
}

// A set-user-id program gives nothing: no capability survives into the
// sandbox, not even for root, and no-new-privileges keeps the user id.
TEST_F(SandboxLauncherTest, NoPrivilegesAreGainedThroughASetUserIdProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make the set-user-id root program this needs";
  const std::string setuid = bundle_ + "/probe-setuid";
  std::filesystem::copy_file(SANDBOX_PROBE, setuid);
  ASSERT_EQ(chown(setuid.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(setuid.c_str(), 04755), 0);

  const ChildResult control = unconfined("privileges " + setuid + "\n");
  ASSERT_TRUE(control.exitedWith(0)) << control.err;
  ASSERT_EQ(control.out.rfind("privileges euid=0 caps=", 0), 0u) << control.out;
  ASSERT_NE(control.out, std::string("privileges euid=0 caps=") + noCapabilities + "\n")
      << "the control run holds no capabilities, so the check below would prove nothing";

  const ChildResult confined = launch(policy_, "privileges " + setuid + "\n");
  ASSERT_TRUE(confined.exitedWith(0)) << confined.err;
  EXPECT_EQ(confined.out, "privileges euid=" + std::to_string(geteuid()) + " caps=" + noCapabilities + "\n");
}

TEST_F(SandboxLauncherTest, NothingOutsideTheBundleRuns) {
  const std::string dropped = policy_.container + "/dropped";
  std::filesystem::create_directories(policy_.container);
  std::filesystem::copy_file(SANDBOX_PROBE, dropped);
  const std::string request = "privileges " + dropped + "\n";
  ASSERT_EQ(unconfined(request).out.rfind("privileges euid=", 0), 0u);
  EXPECT_EQ(launch(policy_, request).out, "privileges exec EACCES\n");
}

// The launcher runs the descriptor the host verified, not what the path
// names by the time it starts.
TEST_F(SandboxLauncherTest, RunsTheOpenDescriptorEvenWhenThePathWasSwapped) {
  const int fd = open(probe_.c_str(), O_RDONLY | O_CLOEXEC);
  const std::string impostor = folder_.write("impostor", "#!/bin/sh\necho impostor\n");
  chmod(impostor.c_str(), 0755);
  std::filesystem::rename(impostor, probe_);
  std::vector<std::string> command = {SORVENIX_SANDBOX_PROGRAM};
  const std::vector<std::string> arguments = launcherArguments(policy_);
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ChildResult run = runChild(command, "env APP_SANDBOX_CONTAINER_ID\n", fd, environment());
  close(fd);
  EXPECT_EQ(run.out, std::string("env APP_SANDBOX_CONTAINER_ID=") + pluginId + "\n") << run.err;
}

// Fail closed: where the kernel lacks Landlock or seccomp, nothing runs.
TEST_F(SandboxLauncherTest, RefusesToRunWithoutLandlockOrSeccomp) {
  const std::vector<std::pair<std::string, std::string>> missing = {
      {"landlock_create_ruleset", "Landlock"},
      {"seccomp", "seccomp"},
  };
  for (const auto& [call, named] : missing) {
    SCOPED_TRACE(call);
    const ChildResult run = launch(policy_, "env HOME\n", {WITHOUT_SYSCALLS_PROGRAM, call, "--"});
    EXPECT_TRUE(run.exitedWith(notSandboxedStatus)) << run.status << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("sorvenix-sandbox: not sandboxed: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
  }
}

TEST_F(SandboxLauncherTest, ReportsALaunchThatCannotHappen) {
  std::vector<std::string> command = {SORVENIX_SANDBOX_PROGRAM};
  const std::vector<std::string> arguments = launcherArguments(policy_);
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ChildResult noDescriptor = runChild(command, "", -1, environment());
  EXPECT_TRUE(noDescriptor.exitedWith(launchFailedStatus)) << noDescriptor.status;
  EXPECT_EQ(noDescriptor.err, "sorvenix-sandbox: no executable file open at descriptor 3\n");

  const int folderFd = open(bundle_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const ChildResult folderDescriptor = runChild(command, "", folderFd, environment());
  close(folderFd);
  EXPECT_TRUE(folderDescriptor.exitedWith(launchFailedStatus));

  const int fd = open(probe_.c_str(), O_RDONLY | O_CLOEXEC);
  const ChildResult badArguments =
      runChild({SORVENIX_SANDBOX_PROGRAM, "--id", pluginId, "--program", probe_}, "", fd, environment());
  close(fd);
  EXPECT_TRUE(badArguments.exitedWith(launchFailedStatus));
  EXPECT_EQ(badArguments.err, "sorvenix-sandbox: the option --bundle is missing\n");
}

}  // namespace
}  // namespace sorvenix::platform::security
