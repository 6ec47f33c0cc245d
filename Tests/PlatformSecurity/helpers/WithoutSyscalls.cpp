// without-syscalls NAME... -- PROGRAM ARGUMENTS...
// Runs PROGRAM where the named system calls fail with ENOSYS, as on a kernel
// built without them. The name "seccomp" also makes prctl(PR_SET_SECCOMP)
// fail, so that no filter can be installed either way.
#include <seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const int call = seccomp_syscall_resolve_name(argv[i]);
    if (call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), call, 0) != 0) {
      std::fprintf(stderr, "without-syscalls: unknown system call %s\n", argv[i]);
      return 2;
    }
    if (std::strcmp(argv[i], "seccomp") == 0 && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                                                                 SCMP_A0(SCMP_CMP_EQ, PR_SET_SECCOMP)) != 0) {
      return 2;
    }
  }
  if (i + 1 >= argc || seccomp_load(filter) != 0) {
    std::fprintf(stderr, "usage: without-syscalls NAME... -- PROGRAM ARGUMENTS...\n");
    return 2;
  }
  seccomp_release(filter);
  execv(argv[i + 1], argv + i + 1);
  std::perror("without-syscalls");
  return 127;
}
