// The sandbox launcher against the real kernel: a probe program started
// through it, as the host starts a plug-in, tries what a hostile plug-in
// would. Every refusal is checked against a run of the same probe without
// the launcher, so a refusal that the machine itself causes cannot pass for
// confinement. Runs as root too: Landlock and seccomp bind root as well, and
// the launcher leaves no capability to the program.
#include "ChildRun.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"
#include "Support/TemporaryFolder.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace sorvenix::platform::security {
namespace {

using sorvenix::testing::ChildResult;
using sorvenix::testing::runChild;
using sorvenix::testing::TemporaryFolder;

constexpr const char* pluginId = "com.example.probe";
constexpr const char* token = "SORVENIX_TEST_TOKEN";
constexpr const char* noCapabilities = "0000000000000000";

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
    policy_.container = containerFolder(dataHome_, pluginId);
  }

  void TearDown() override {
    if (!tmpFile_.empty()) std::filesystem::remove(tmpFile_);
    if (!tmpNew_.empty()) std::filesystem::remove(tmpNew_);
  }

  std::vector<std::string> environment() const {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
      const std::string entry(*e);
      if (entry.rfind("HOME=", 0) != 0) entries.push_back(entry);
    }
    entries.push_back("HOME=" + home_);
    entries.push_back(std::string(token) + "=hunter2");
    return entries;
  }

  ChildResult launch(const SandboxPolicy& policy, const std::string& requests,
                     const std::vector<std::string>& prefix = {}) const {
    const int fd = open(probe_.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::string> command = prefix;
    command.push_back(SORVENIX_SANDBOX_PROGRAM);
    const std::vector<std::string> arguments = launcherArguments(policy);
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildResult result = runChild(command, requests, fd, environment());
    close(fd);
    return result;
  }

  ChildResult unconfined(const std::string& requests) const { return runChild({probe_}, requests, -1, environment()); }

  TemporaryFolder folder_;
  int abi_ = 0;
  std::string home_, secret_, keep_, neighbour_, bundle_, probe_, dataHome_, tmpFile_, tmpNew_;
  SandboxPolicy policy_;
};

struct Probe {
  std::string request;
  std::string unconfined;  // "" when the machine decides (not asserted)
  std::string confined;
  std::string networked;
};

TEST_F(SandboxLauncherTest, ConfinesTheProbeToItsBundleAndContainer) {
  const Listener tcp(AF_INET);
  const std::string socketPath = folder_ / "listener.sock";
  const Listener local(AF_UNIX, socketPath);
  const std::string container = policy_.container;
  const std::string port = std::to_string(tcp.port());
  const std::string signalled = abi_ >= 6 ? "EPERM" : "ok";  // before ABI 6 signals are not scoped
  // Before ABI 3 Landlock cannot tell truncation in the container from any other, so seccomp refuses all.
  const std::string truncated = landlockHandlesTruncate(abi_) ? "ok" : "EACCES";

  const std::vector<Probe> probes = {
      {"read " + secret_, "ok", "EACCES", "EACCES"},
      {"list " + home_, "ok", "EACCES", "EACCES"},
      {"truncate " + keep_, "ok", "EACCES", "EACCES"},
      {"read " + tmpFile_, "ok", "EACCES", "EACCES"},
      {"write " + tmpNew_, "ok", "EACCES", "EACCES"},
      {"read " + neighbour_, "ok", "EACCES", "EACCES"},
      {"write " + probe_ + ".patch", "ok", "EACCES", "EACCES"},
      {"tcp " + port, "ok", "EACCES", "ok"},
      {"unix " + socketPath, "ok", "EACCES", "EACCES"},
      {"iouring", "", "ENOSYS", "ENOSYS"},
      {"signal " + std::to_string(getpid()), "ok", signalled, signalled},
      {"read " + probe_, "ok", "ok", "ok"},
      {"read /usr/bin/env", "ok", "ok", "ok"},
      {"write " + container + "/made.txt", "", "ok", "ok"},
      {"write " + container + "/tmp/scratch", "", "ok", "ok"},
      {"truncate " + container + "/made.txt", "", truncated, truncated},
      {"env HOME", "HOME=" + home_, "HOME=" + container, "HOME=" + container},
      {"env TMPDIR", "", "TMPDIR=" + container + "/tmp", "TMPDIR=" + container + "/tmp"},
      {"env APP_SANDBOX_CONTAINER_ID", "APP_SANDBOX_CONTAINER_ID unset", "APP_SANDBOX_CONTAINER_ID=" + std::string(pluginId),
       "APP_SANDBOX_CONTAINER_ID=" + std::string(pluginId)},
      {std::string("env ") + token, std::string(token) + "=hunter2", std::string(token) + " unset",
       std::string(token) + " unset"},
  };
  std::string requests;
  for (const Probe& p : probes) requests += p.request + "\n";

  SandboxPolicy networked = policy_;
  networked.network = true;
  const ChildResult confinedRun = launch(policy_, requests);
  EXPECT_EQ(TemporaryFolder::read(keep_), "keep me");
  const ChildResult networkedRun = launch(networked, requests);
  const ChildResult controlRun = unconfined(requests);
  ASSERT_TRUE(confinedRun.exitedWith(0)) << confinedRun.err;
  ASSERT_TRUE(networkedRun.exitedWith(0)) << networkedRun.err;
  ASSERT_TRUE(controlRun.exitedWith(0)) << controlRun.err;

  const std::vector<std::string> confined = lines(confinedRun.out), withNetwork = lines(networkedRun.out),
                                 control = lines(controlRun.out);
  ASSERT_EQ(confined.size(), probes.size()) << confinedRun.out;
  ASSERT_EQ(withNetwork.size(), probes.size()) << networkedRun.out;
  ASSERT_EQ(control.size(), probes.size()) << controlRun.out;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    const Probe& p = probes[i];
    const std::string word = p.request.substr(0, p.request.find(' '));
    SCOPED_TRACE(p.request);
    if (!p.unconfined.empty()) {
      EXPECT_EQ(control[i], word + " " + p.unconfined);
    }
    EXPECT_EQ(confined[i], word + " " + p.confined);
    EXPECT_EQ(withNetwork[i], word + " " + p.networked);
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
