// The system-call filter that keeps what a sandboxed program does to
// processes among its own processes. Landlock refuses ptrace-level access
// across the sandbox's boundary at every ABI, but the kernel lets a process
// change the limits, priorities and placement of every process of the same
// user, and before ABI 6 signal them, without asking Landlock.
//
// For the program `self`, which leads the process group `self` (the
// launcher makes it lead one and runs it in place, so the pid stays):
// - always: prlimit64, sched_setaffinity, sched_setscheduler,
//   sched_setparam and sched_setattr fail with EPERM unless their pid is 0
//   or `self`; setpriority and ioprio_set unless they name the process or
//   its group as 0 or `self` (a whole user, the host's included, never);
// - `keepGroup` (no control group holds the program's processes, so its
//   process group is how the host finds them all): setsid fails with EPERM,
//   and setpgid unless the group is `self`;
// - `confineSignals` (Landlock cannot scope signals, before ABI 6):
//   kill, tkill, tgkill, rt_sigqueueinfo and rt_tgsigqueueinfo fail with
//   EPERM unless their target is `self`, 0 or -`self`; setpgid unless the
//   group is 0 (a new one) or `self`, so that no process of the program
//   joins a group of the host's session and reaches it through kill(0);
//   pidfd_send_signal always (the filter cannot tell whom its descriptor
//   names); and a file's owner, who receives its SIGIO or F_SETSIG signal,
//   may only be `self`, 0 or -`self` through fcntl(F_SETOWN), while
//   F_SETOWN_EX and the ioctls FIOSETOWN and SIOCSPGRP, whose owner sits in
//   memory the filter cannot read, always fail. pidfd_open stays allowed,
//   so that a program can watch the children it runs as the platform's
//   spawn does: without signals a pidfd only tells when a process ends.
// Pids are compared as the kernel reads them, as 32-bit values. Children
// inherit the filter with `self` unchanged: they may act on the program and
// its group, but not on themselves or each other by pid, nor may the
// program on its children or its threads by id (only through 0 or its
// group).
//
// Written as classic BPF rather than through libseccomp, which cannot
// compare one argument with several values in one rule. Calls through a
// foreign architecture's entry pass this filter; the main filter
// (SeccompFilter.hpp), installed with it, ends them.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorvenix::platform::security {

struct ProcessRules {
  pid_t self = 0;
  bool keepGroup = false;
  bool confineSignals = false;
};

// Installs the filter on the calling thread (inherited by what it runs).
// Returns false with a sentence in `error` when seccomp refuses it.
// Requires: no-new-privileges is set (or the thread may administer the
// system); rules.self > 0.
bool installProcessFilter(const ProcessRules& rules, std::string& error);

}  // namespace sorvenix::platform::security
