#include "Platform/Security/Sandbox/SeccompFilter.hpp"

#include "Platform/Security/Sandbox/ProcessFilter.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/netlink.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace sorvenix::platform::security {
namespace {

struct FilterFree {
  void operator()(void* context) const { seccomp_release(context); }
};
using Filter = std::unique_ptr<void, FilterFree>;

// Linux 6.3's flag; older headers lack it.
constexpr scmp_datum_t memfdNoExecSeal = 0x0008;

// Calls newer than the kernel headers of the build, by the numbers every
// architecture shares since 424.
constexpr int fchmodat2Call = 452;      // Linux 6.6
constexpr int setxattratCall = 463;     // Linux 6.13
constexpr int removexattratCall = 466;  // Linux 6.13

bool familyAllowed(unsigned family, bool network) {
  // Netlink's protocol is checked separately.
  return network && (family == AF_INET || family == AF_INET6 || family == AF_PACKET || family == AF_NETLINK);
}

int addSocketRules(scmp_filter_ctx filter, bool network) {
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EACCES);
  // One rule per refused family: libseccomp compares each argument once per rule.
  for (unsigned family = 0; family < AF_MAX; ++family) {
    if (familyAllowed(family, network)) continue;
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_EQ, family)); rc != 0) {
      return rc;
    }
  }
  // Families newer than this build, and any value with high bits set, are refused too.
  if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 1, SCMP_A0(SCMP_CMP_GE, AF_MAX)); rc != 0) {
    return rc;
  }
  if (network) {
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(socket), 2, SCMP_A0(SCMP_CMP_EQ, AF_NETLINK),
                                  SCMP_A2(SCMP_CMP_NE, NETLINK_ROUTE));
        rc != 0) {
      return rc;
    }
  }
  for (unsigned type = 0; type < 16; ++type) {
    if (type == SOCK_STREAM || type == SOCK_SEQPACKET) continue;
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(socketpair), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, 15, type));
        rc != 0) {
      return rc;
    }
  }
  return 0;
}

int refuseAll(scmp_filter_ctx filter, std::uint32_t action, std::initializer_list<int> calls) {
  for (int call : calls) {
    if (int rc = seccomp_rule_add(filter, action, call, 0); rc != 0) return rc;
  }
  return 0;
}

// Only files Landlock lets run: anonymous files it does not guard must be
// sealed against running, and nothing runs from a descriptor. Where limits
// bound the plug-in's memory, no anonymous file is made at all (addMemoryRules).
int addRunRules(scmp_filter_ctx filter, bool memoryByLimits) {
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EACCES);
  if (!memoryByLimits) {
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(memfd_create), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, memfdNoExecSeal, 0));
        rc != 0) {
      return rc;
    }
  }
  return seccomp_rule_add(filter, refuse, SCMP_SYS(execveat), 1,
                          SCMP_A4(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
}

// The memory RLIMIT_DATA does not count: anonymous files, shared anonymous
// mappings (MAP_SHARED and MAP_SHARED_VALIDATE) and mappings that grow down
// as stacks do. mremap needs no rule: it counts what it adds to a private
// mapping, and a shared one holds no more than it was made with.
int addMemoryRules(scmp_filter_ctx filter) {
  if (int rc = refuseAll(filter, SCMP_ACT_ERRNO(ENOSYS), {SCMP_SYS(memfd_create)}); rc != 0) return rc;
  const std::uint32_t refuse = SCMP_ACT_ERRNO(ENOMEM);
  constexpr scmp_datum_t kind = MAP_TYPE | MAP_ANONYMOUS;
  for (const scmp_datum_t shared : {scmp_datum_t{MAP_SHARED}, scmp_datum_t{MAP_SHARED_VALIDATE}}) {
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(mmap), 1,
                                  SCMP_A3(SCMP_CMP_MASKED_EQ, kind, shared | MAP_ANONYMOUS));
        rc != 0) {
      return rc;
    }
  }
  return seccomp_rule_add(filter, refuse, SCMP_SYS(mmap), 1, SCMP_A3(SCMP_CMP_MASKED_EQ, MAP_GROWSDOWN, MAP_GROWSDOWN));
}

// New user namespaces, and children handed to the plug-in's parent.
int addCloneRules(scmp_filter_ctx filter) {
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EPERM);
  for (const int call : {SCMP_SYS(unshare), SCMP_SYS(clone)}) {
    if (int rc = seccomp_rule_add(filter, refuse, call, 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER));
        rc != 0) {
      return rc;
    }
  }
  if (int rc =
          seccomp_rule_add(filter, refuse, SCMP_SYS(clone), 1, SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_PARENT, CLONE_PARENT));
      rc != 0) {
    return rc;
  }
  return refuseAll(filter, SCMP_ACT_ERRNO(ENOSYS), {SCMP_SYS(clone3)});
}

// Modes, owners, times, inode flags and generations, and extended
// attributes, by path and by descriptor: Landlock guards none of them, and
// the filter can tell neither the file a path names nor how a descriptor
// was opened.
int addMetadataRules(scmp_filter_ctx filter) {
  // The kernel reads an ioctl's request as 32 bits.
  for (const scmp_datum_t request :
       {scmp_datum_t{FS_IOC_SETFLAGS}, scmp_datum_t{FS_IOC32_SETFLAGS}, scmp_datum_t{FS_IOC_FSSETXATTR},
        scmp_datum_t{FS_IOC_SETVERSION}, scmp_datum_t{FS_IOC32_SETVERSION}}) {
    if (int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffu, request));
        rc != 0) {
      return rc;
    }
  }
  if (int rc = refuseAll(filter, SCMP_ACT_ERRNO(EPERM),
                         {SCMP_SYS(chmod), SCMP_SYS(fchmod), SCMP_SYS(fchmodat), fchmodat2Call, SCMP_SYS(chown),
                          SCMP_SYS(fchown), SCMP_SYS(lchown), SCMP_SYS(fchownat), SCMP_SYS(utime), SCMP_SYS(utimes),
                          SCMP_SYS(futimesat), SCMP_SYS(utimensat)});
      rc != 0) {
    return rc;
  }
  return refuseAll(filter, SCMP_ACT_ERRNO(EOPNOTSUPP),
                   {SCMP_SYS(setxattr), SCMP_SYS(lsetxattr), SCMP_SYS(fsetxattr), setxattratCall, SCMP_SYS(removexattr),
                    SCMP_SYS(lremovexattr), SCMP_SYS(fremovexattr), removexattratCall});
}

// Other programs' System V shared memory, message queues and semaphores,
// which no file right guards, and watches on files, which Landlock does
// not check against its grants.
int addSharedObjectRules(scmp_filter_ctx filter) {
  if (int rc = refuseAll(filter, SCMP_ACT_ERRNO(ENOSYS),
                         {SCMP_SYS(shmget), SCMP_SYS(shmat), SCMP_SYS(shmdt), SCMP_SYS(shmctl), SCMP_SYS(msgget),
                          SCMP_SYS(msgsnd), SCMP_SYS(msgrcv), SCMP_SYS(msgctl), SCMP_SYS(semget), SCMP_SYS(semop),
                          SCMP_SYS(semtimedop), SCMP_SYS(semctl)});
      rc != 0) {
    return rc;
  }
  return refuseAll(filter, SCMP_ACT_ERRNO(EACCES),
                   {SCMP_SYS(inotify_init), SCMP_SYS(inotify_init1), SCMP_SYS(inotify_add_watch),
                    SCMP_SYS(fanotify_init), SCMP_SYS(fanotify_mark)});
}

// truncate() by path, and opens that truncate without asking Landlock for
// the write right: O_TRUNC with access mode O_RDONLY, or with mode 3, which
// asks for no access at all.
int addTruncationRules(scmp_filter_ctx filter) {
  const std::uint32_t refuse = SCMP_ACT_ERRNO(EACCES);
  constexpr scmp_datum_t mask = O_ACCMODE | O_TRUNC;
  for (const scmp_datum_t access : {scmp_datum_t{O_RDONLY}, scmp_datum_t{O_ACCMODE}}) {
    const scmp_datum_t flags = O_TRUNC | access;
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, mask, flags));
        rc != 0) {
      return rc;
    }
    if (int rc = seccomp_rule_add(filter, refuse, SCMP_SYS(openat), 1, SCMP_A2(SCMP_CMP_MASKED_EQ, mask, flags));
        rc != 0) {
      return rc;
    }
  }
  if (int rc = refuseAll(filter, SCMP_ACT_ERRNO(ENOSYS), {SCMP_SYS(openat2)}); rc != 0) return rc;
  return refuseAll(filter, refuse, {SCMP_SYS(truncate)});
}

// Locks are granted without being taken (the call returns 0 and nothing
// happens), and leases refused: see the header.
int addLockRules(scmp_filter_ctx filter) {
  // The kernel reads fcntl's command as 32 bits.
  constexpr scmp_datum_t command = 0xffffffffu;
  for (const scmp_datum_t lock : {scmp_datum_t{F_SETLK}, scmp_datum_t{F_SETLKW}, scmp_datum_t{F_OFD_SETLK},
                                  scmp_datum_t{F_OFD_SETLKW}}) {
    if (int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), SCMP_SYS(fcntl), 1,
                                  SCMP_A1(SCMP_CMP_MASKED_EQ, command, lock));
        rc != 0) {
      return rc;
    }
  }
  if (int rc = seccomp_rule_add(filter, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(fcntl), 1,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, command, F_SETLEASE));
      rc != 0) {
    return rc;
  }
  return refuseAll(filter, SCMP_ACT_ERRNO(0), {SCMP_SYS(flock)});
}

}  // namespace

bool installSeccompFilter(const SeccompRules& rules, std::string& error) {
  const Filter filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) {
    error = "seccomp is unavailable";
    return false;
  }
  int rc = addSocketRules(filter.get(), rules.network);
  if (rc == 0) {
    rc = refuseAll(filter.get(), SCMP_ACT_ERRNO(ENOSYS),
                   {SCMP_SYS(io_uring_setup), SCMP_SYS(io_uring_enter), SCMP_SYS(io_uring_register)});
  }
  if (rc == 0) {
    rc = refuseAll(filter.get(), SCMP_ACT_ERRNO(EACCES), {SCMP_SYS(keyctl), SCMP_SYS(add_key), SCMP_SYS(request_key)});
  }
  if (rc == 0) rc = addRunRules(filter.get(), rules.memoryByLimits);
  if (rc == 0 && rules.memoryByLimits) rc = addMemoryRules(filter.get());
  if (rc == 0) rc = addCloneRules(filter.get());
  if (rc == 0) rc = addMetadataRules(filter.get());
  if (rc == 0) rc = addLockRules(filter.get());
  if (rc == 0) rc = addSharedObjectRules(filter.get());
  if (rc == 0 && rules.refuseTruncate) rc = addTruncationRules(filter.get());
  if (rc != 0) {
    error = std::string("the seccomp filter could not be built: ") + std::strerror(-rc);
    return false;
  }
  if (rc = seccomp_load(filter.get()); rc != 0) {
    error = std::string("seccomp is unavailable: ") + std::strerror(-rc);
    return false;
  }
  return installProcessFilter(rules.processes, error);
}

}  // namespace sorvenix::platform::security
