// How the dispatch runtime starts its own threads: every queue, pool, timer and
// signal thread is started through here.
//
// A runtime thread carries its queue's label as its OS name, cut to the 15
// bytes Linux allows (the full label stays in logs), and starts with the
// asynchronous process signals blocked (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGWINCH). A process-directed signal then
// never lands on a pool thread by chance: it reaches the main thread or the
// one thread waiting for it (SignalWaiter). Synchronous signals (SIGSEGV,
// SIGPIPE, ...) are left alone.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace sorvenix::platform {

// The OS thread name for a label: its first 15 bytes, shortened further so
// that no UTF-8 sequence is cut in half.
std::string osThreadName(std::string_view label);

// Starts a thread that names itself after label and runs body. The calling
// thread's signal mask is unchanged.
// Errors: throws std::system_error when the system refuses a new thread.
std::thread startRuntimeThread(std::string_view label, std::function<void()> body);

// For tests: the next `count` starts of threads whose label begins with
// `labelPrefix` (any thread for "") fail as they do when the system is out
// of threads (std::system_error with EAGAIN). Thread-safe.
void refuseThreadStarts(int count, std::string_view labelPrefix = "");

}  // namespace sorvenix::platform
