#include "Platform/Security/Sandbox/SandboxLauncher.hpp"

#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Process/ParentDeath.hpp"
#include "Platform/Security/Sandbox/FileSystemGrants.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Sandbox/Privileges.hpp"
#include "Platform/Security/Sandbox/ProcessBounds.hpp"
#include "Platform/Security/Sandbox/SandboxEnvironment.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"
#include "Platform/Security/Sandbox/SeccompFilter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;

namespace sorvenix::platform::security {
namespace {

int failure(int status, const std::string& message) {
  const std::string line = "sorvenix-sandbox: " + message + "\n";
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    // Nobody reads the error: the status still tells.
  }
  return status;
}

int notSandboxed(const std::string& reason) { return failure(notSandboxedStatus, "not sandboxed: " + reason); }

std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// A container that is a link would carry the write grant to wherever it points.
int realFolder(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int makeContainer(const SandboxPolicy& policy) {
  const std::string temporary = containerTemporaryFolder(policy);
  for (const std::string& folder : {policy.container, temporary}) {
    if (int error = files::makeFolders(folder); error != 0) return error;
    if (int error = realFolder(folder); error != 0) return error;
  }
  return 0;
}

// The kernel's ABI, lowered to the test cap when one is set below it.
int usableAbi(int kernelAbi) {
  const char* cap = std::getenv(landlockAbiCapVariable);
  if (cap == nullptr) return kernelAbi;
  const std::string_view text(cap);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return kernelAbi;
  return std::min(value, kernelAbi);
}

// Leading a process group of its own keeps kill(0) among the plug-in's processes.
bool leadOwnProcessGroup(std::string& error) {
  if (getpgrp() == getpid() || setpgid(0, 0) == 0) return true;
  error = std::string("can't lead a process group: ") + std::strerror(errno);
  return false;
}

}  // namespace

int runSandboxLauncher(const std::vector<std::string>& arguments) {
  if (!endWithStartingProcess()) return failure(launchFailedStatus, "the program that started it has ended");
  std::string error;
  const std::optional<SandboxPolicy> policy = policyFromArguments(arguments, error);
  if (!policy) return failure(launchFailedStatus, error);

  constexpr int executable = launcherExecutableDescriptor;
  struct stat st {};
  if (fstat(executable, &st) != 0 || !S_ISREG(st.st_mode)) {
    return failure(launchFailedStatus, "no executable file open at descriptor " + std::to_string(executable));
  }
  // Whatever else the parent left open must not reach the plug-in.
  closefrom(executable + 1);
  if (fcntl(executable, F_SETFD, FD_CLOEXEC) != 0) {
    return failure(launchFailedStatus,
                   std::string("descriptor ") + std::to_string(executable) + ": " + std::strerror(errno));
  }
  if (int made = makeContainer(*policy); made != 0) {
    return failure(launchFailedStatus, "can't make the container " + policy->container + ": " + std::strerror(made));
  }
  std::vector<std::string> environment = sandboxEnvironment(*policy, inheritedEnvironment());

  const int kernelAbi = landlockAbi();
  if (kernelAbi == 0) return notSandboxed(std::string("the kernel offers no Landlock: ") + std::strerror(errno));
  const int abi = usableAbi(kernelAbi);
  if (!leadOwnProcessGroup(error)) return notSandboxed(error);
  const Placement placement = placeInScope(*policy);
  const ResourceLimits limits = placement.bounded ? ResourceLimits{} : resourceLimits(*policy);
  if (!dropCapabilities(error) || !forbidNewPrivileges(error)) return notSandboxed(error);
  std::vector<FileSystemGrant> grants = fileSystemGrants(*policy);
  if (placement.scope) grants.push_back({*placement.scope, FileSystemGrant::read, false});
  if (!restrictFileSystem(grants, abi, error)) return notSandboxed(error);
  const SeccompRules rules{
      .network = policy->network,
      .refuseTruncate = !landlockHandlesTruncate(abi),
      .memoryByLimits = !placement.bounded,
      .processes = {.self = getpid(), .keepGroup = !placement.scope, .confineSignals = !landlockScopesSignals(abi)}};
  if (!installSeccompFilter(rules, error)) return notSandboxed(error);

  std::vector<std::string> argv = {policy->program};
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> environmentPointers = pointers(environment);
  // The descriptor's own file through its link in /proc: the filter refuses
  // execveat of descriptors to the plug-in, this run included.
  const std::string opened = "/proc/self/fd/" + std::to_string(executable);
  // Last, with nothing left to allocate: a sanitizer build of the launcher
  // has more writable memory reserved than the plug-in's bound.
  if (!applyResourceLimits(limits, error)) return notSandboxed(error);
  signal(SIGPIPE, SIG_DFL);  // ignored by the launcher; the plug-in gets the default
  execve(opened.c_str(), argvPointers.data(), environmentPointers.data());
  return failure(launchFailedStatus, "can't run " + policy->program + ": " + std::strerror(errno));
}

}  // namespace sorvenix::platform::security
