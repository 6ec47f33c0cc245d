// A child program that ends with the process that started it, whichever way
// that process ends (its exit, a crash, SIGKILL): the kernel sends the child
// SIGKILL then (PR_SET_PDEATHSIG). Without it a child blocked in its work,
// or one whose end of the conversation is held by its own descendants, lives
// on with nobody to read its answers.
//
// The parent tells its id in the child's environment (parentVariable), as
// spawn() does for SpawnOptions::endWithParent; the child calls
// endWithStartingProcess() first, before it starts a thread or a child of
// its own. The setting lasts through execve (of a program that gains no
// privileges) and is not inherited by a fork: each program in a chain asks
// for itself, a forked child with endWithParent().
//
// The kernel sends the signal when the thread that forked the child ends,
// not the whole process: spawn() forks such children from a thread that
// lasts as long as the process.
//
// Threads: call on the process's only thread.
#pragma once

#include <sys/types.h>

namespace sorvenix::platform {

inline constexpr const char* parentVariable = "SORVENIX_PARENT_PID";

// Asks for SIGKILL when the parent ends, then checks that the parent is
// still `parent`: false when it had already ended (the child was handed to
// another process before it asked, and will never be signalled): the
// caller exits then. False too when the kernel refuses the request.
bool endWithParent(pid_t parent);

// endWithParent for the id in parentVariable, which it removes from the
// environment, so that the programs this one starts do not take it for
// theirs. True, changing nothing, when the variable is absent (a program
// started by hand follows no parent); false when it holds no process id.
bool endWithStartingProcess();

}  // namespace sorvenix::platform
