// The system-call filter that keeps a sandboxed plug-in's signals among its
// own processes where Landlock cannot (before ABI 6 it has no signal scope,
// and kill(-1, SIGKILL) would end every process of the user).
//
// For the plug-in `self`, which leads the process group `self` (the launcher
// makes it lead one and runs it in place, so the pid stays):
// - kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo fail with
//   EPERM unless their target is `self`, 0 or -`self`: the plug-in or its
//   own group;
// - setpgid fails with EPERM unless the group is 0 (a new one) or `self`, so
//   that no process of the plug-in joins a group of the host's session and
//   reaches it through kill(0);
// - pidfd_send_signal always fails with EPERM: the filter cannot tell whom
//   its descriptor names. pidfd_open stays allowed, so that a plug-in can
//   watch the children it runs as the platform's spawn does: without
//   signals a pidfd only tells when a process ends (which /proc tells too),
//   and what else it could do is checked as ptrace is, which Landlock keeps
//   within the sandbox at every ABI.
// Pids are compared as the kernel reads them, as 32-bit values. The plug-in's
// children inherit the filter with `self` unchanged: they may signal the
// plug-in and its group, but not themselves or each other by pid; nor can
// the plug-in signal its children by pid (only through its group).
//
// Written as classic BPF rather than through libseccomp, which cannot
// compare one argument with several values in one rule. Calls through a
// foreign architecture's entry pass this filter; the main filter
// (SeccompFilter.hpp), installed with it, ends them.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorvenix::platform::security {

// Installs the filter on the calling thread (inherited by what it runs).
// Returns false with a sentence in `error` when seccomp refuses it.
// Requires: no-new-privileges is set (or the thread may administer the
// system); self > 0.
bool installSignalFilter(pid_t self, std::string& error);

}  // namespace sorvenix::platform::security
