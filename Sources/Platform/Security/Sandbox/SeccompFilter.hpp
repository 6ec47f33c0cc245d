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
// - truncate() by path (EACCES), when Landlock cannot guard truncation.
// Calls made through another architecture's entry kill the process.
#pragma once

#include <string>

namespace sorvenix::platform::security {

struct SeccompRules {
  bool network = false;
  bool refuseTruncate = false;
};

// Installs the filter on the calling thread (inherited by what it runs).
// Returns false with a sentence in `error` when seccomp is unavailable or
// refuses the filter; nothing is installed then.
bool installSeccompFilter(const SeccompRules& rules, std::string& error);

}  // namespace sorvenix::platform::security
