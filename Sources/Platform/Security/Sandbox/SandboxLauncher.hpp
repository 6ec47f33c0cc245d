// The body of the `sorvenix-sandbox` program: confines the process to a
// policy and runs the executable open at launcherExecutableDescriptor in it.
//
// In this order: the process asks to end with the one that started it
// (ParentDeath.hpp; the plug-in keeps that through its execve, so no
// plug-in outlives its host); the policy is read from the arguments; every other
// inherited descriptor above 2 is closed; the container and its "tmp" are
// made; the process leads a process group of its own (the host starts it
// so already); it asks for a scope of its own (ProcessBounds.hpp);
// capabilities are given up; no-new-privileges is set; Landlock restricts
// the file system (with its scope's folder to read, where it has one); the
// seccomp filters are installed, with what they must add for what the
// kernel's Landlock ABI lacks, for a plug-in kept in its process group and
// for one whose memory no control group bounds; where no control group
// bounds the plug-in, resource limits are set; and the descriptor is run (through /proc/self/fd), so the
// program that runs is the one the host opened and verified, whatever its
// path names by now. The process keeps its id, so the host's exit and kill
// logic sees the plug-in itself.
//
// It fails closed: when Landlock, seccomp or the dropping of privileges is
// missing or refused, the program is not run at all.
#pragma once

#include <string>
#include <vector>

namespace sorvenix::platform::security {

// For tests only: when this variable of the launcher's environment holds a
// number from 1 up, the launcher treats the kernel's Landlock ABI as no
// higher than it, so that the seccomp filter's stand-ins for what older
// kernels lack can be proven on a newer one. It can only lower the ABI
// used: never raise it above the kernel's, never turn Landlock or the
// filter off (0, other text and larger values are ignored). The plug-in's
// environment never holds it (SandboxEnvironment.hpp).
inline constexpr const char* landlockAbiCapVariable = "SORVENIX_TEST_MAX_LANDLOCK_ABI";

// Does not return when the program starts. Otherwise writes one line
// beginning "sorvenix-sandbox: " to standard error and returns the exit
// status: notSandboxedStatus when confinement failed, else launchFailedStatus.
// Requires: the process is single-threaded.
int runSandboxLauncher(const std::vector<std::string>& arguments);

}  // namespace sorvenix::platform::security
