// The system-call filter of a sandboxed plug-in (seccomp, through
// libseccomp). Everything is allowed except:
// - socket(): only internet families (and raw packets) and netlink route
//   sockets (address look-ups need them) when the network is granted; every
//   other family, and netlink without the grant, fails with EACCES. Unix
//   sockets always fail: Landlock does not guard connect() to a socket file,
//   and the session bus behind one reaches the secret store.
// - socketpair(): only stream and sequenced-packet pairs, which cannot be
//   pointed anywhere else; datagram pairs fail with EACCES.
// - io_uring (fails with ENOSYS, so runtimes fall back): its requests would
//   make sockets without passing through socket().
// - the kernel keyring (EACCES): it holds the session's credentials.
// - running anything but a file Landlock lets it run: Landlock does not
//   guard anonymous files, so memfd_create fails with EACCES unless the
//   file is sealed against execution (MFD_NOEXEC_SEAL, Linux 6.3), and
//   execveat of a descriptor (AT_EMPTY_PATH) fails with EACCES.
// - with memoryByLimits (no control group bounds the program's memory,
//   RLIMIT_DATA does, ProcessBounds.hpp), what that limit does not count:
//   memfd_create fails with ENOSYS, as on a kernel without it, so runtimes
//   fall back to files; mmap of shared anonymous memory (MAP_SHARED or
//   MAP_SHARED_VALIDATE with MAP_ANONYMOUS) and with MAP_GROWSDOWN fails
//   with ENOMEM, as a mapping past the bound does.
// - new user namespaces (EPERM), in which the program would hold every
//   capability over what it makes there: unshare and clone with
//   CLONE_NEWUSER; and clone with CLONE_PARENT (EPERM), whose child would
//   be the host's, outside the plug-in's process group. clone3, whose flags
//   the filter cannot read, fails with ENOSYS, so libc falls back to clone.
// - every change of a file's metadata, since Landlock guards none and the
//   filter sees neither the file a path names nor how a descriptor was
//   opened (a descriptor opened for writing may be a device whose owner a
//   plug-in of root is): chmod, fchmod, fchmodat, fchmodat2, chown, fchown,
//   lchown, fchownat, utime, utimes, futimesat and utimensat, and the
//   ioctls FS_IOC_SETFLAGS, FS_IOC_FSSETXATTR and FS_IOC_SETVERSION (inode
//   flags and generation), fail with EPERM; setxattr, lsetxattr, fsetxattr,
//   setxattrat, removexattr, lremovexattr, fremovexattr and removexattrat
//   with EOPNOTSUPP, as on a file system without extended attributes, which
//   copying tools pass over. A program sets a file's mode when it makes the
//   file (open, mkdir) and never after.
// - System V IPC (ENOSYS, as on a kernel without it): shm*, msg*, sem*.
//   Its objects are named by keys and ids that no file right guards, so a
//   plug-in would reach other programs' shared memory and queues.
// - watches on files (EACCES): inotify_init, inotify_init1,
//   inotify_add_watch, fanotify_init and fanotify_mark. Landlock does not
//   check a watch against its grants, and the filter cannot read the path,
//   so a watch would show the names of files made and opened anywhere.
// - when Landlock cannot guard truncation (refuseTruncate): truncate() by
//   path, and open()/openat() with O_TRUNC for reading only or for no access
//   at all (EACCES): Landlock checks such an open as a read, yet the kernel
//   empties the file when the user may write it. An open for writing needs
//   Landlock's write right, so O_TRUNC with it stays allowed (in the
//   container). openat2 fails with ENOSYS, so libc falls back to openat: its
//   flags sit in a structure the filter cannot read.
// - locks and leases on files. A plug-in reads other programs' files (an
//   address book's database), and a lock it held there would stall their
//   writers: the owner's own lock would wait or fail ("database is
//   locked"), and a lease would hold up every other open for writing. The
//   filter sees a descriptor's number, not its file, so it cannot tell the
//   plug-in's own files from the user's: every lock request (fcntl
//   F_SETLK, F_SETLKW, F_OFD_SETLK and F_OFD_SETLKW, and flock) returns 0
//   without taking a lock, and F_SETLEASE fails with EACCES. F_GETLK still
//   tells the locks others hold. Within one process nothing changes (its
//   own record locks never conflict), so a plug-in's SQLite database in its
//   container works from one process; between the plug-in's processes, and
//   with other programs, its locks exclude nothing: it reads another
//   program's store as it is at that moment, and what its processes share
//   in the container they must order among themselves.
// - calls on processes other than the plug-in's own: see ProcessFilter.hpp,
//   installed with it.
// Calls made through another architecture's entry kill the process.
#pragma once

#include "Platform/Security/Sandbox/ProcessFilter.hpp"

#include <string>

namespace sorvenix::platform::security {

struct SeccompRules {
  bool network = false;
  bool refuseTruncate = false;
  bool memoryByLimits = false;
  ProcessRules processes;
};

// Installs the filter and the process filter on the calling thread
// (inherited by what it runs). Returns false with a sentence in `error` when
// seccomp is unavailable or refuses a filter; part of them may be installed
// then, and the thread must not go on to run the plug-in.
// Requires: rules.processes.self > 0.
bool installSeccompFilter(const SeccompRules& rules, std::string& error);

}  // namespace sorvenix::platform::security
