// The system-call filter of a sandboxed plug-in (seccomp, through
// libseccomp). Everything is allowed except:
// - socket(): only internet families (and raw packets) when the network is
//   granted, plus netlink route sockets (address look-ups need them); every
//   other family fails with EACCES. Unix sockets always fail: Landlock does
//   not guard connect() to a socket file, and the session bus behind one
//   reaches the secret store.
// - socketpair(): only stream and sequenced-packet pairs, which cannot be
//   pointed anywhere else; datagram pairs fail with EACCES.
// - io_uring (fails with ENOSYS, so runtimes fall back): its requests would
//   make sockets without passing through socket().
// - the kernel keyring (EACCES): it holds the session's credentials.
// - when Landlock cannot guard truncation (refuseTruncate): truncate() by
//   path, and open()/openat() with O_TRUNC for reading only or for no access
//   at all (EACCES): Landlock checks such an open as a read, yet the kernel
//   empties the file when the user may write it. An open for writing needs
//   Landlock's write right, so O_TRUNC with it stays allowed (in the
//   container). openat2 fails with ENOSYS, so libc falls back to openat: its
//   flags sit in a structure the filter cannot read.
// - signals outside the plug-in's own processes (confineSignalsTo): see
//   SignalFilter.hpp.
// Calls made through another architecture's entry kill the process.
#pragma once

#include <sys/types.h>

#include <string>

namespace sorvenix::platform::security {

struct SeccompRules {
  bool network = false;
  bool refuseTruncate = false;
  // The plug-in's pid when Landlock cannot scope its signals; 0 otherwise.
  pid_t confineSignalsTo = 0;
};

// Installs the filter on the calling thread (inherited by what it runs).
// Returns false with a sentence in `error` when seccomp is unavailable or
// refuses the filter; part of it may be installed then, and the thread must
// not go on to run the plug-in.
bool installSeccompFilter(const SeccompRules& rules, std::string& error);

}  // namespace sorvenix::platform::security
