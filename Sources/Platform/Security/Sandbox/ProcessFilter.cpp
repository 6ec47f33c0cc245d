#include "Platform/Security/Sandbox/SignalFilter.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvenix::platform::security {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t nativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t nativeArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the signal filter knows no audit architecture for this target"
#endif

// The lower 32 bits of an argument: what the kernel reads as an int.
constexpr std::uint32_t lowWordOf(unsigned argument) {
  const auto offset = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? offset : offset + 4;
}

// A call refused with EPERM unless argument `argument` is one of `allowed`
// (always refused when `allowed` is empty).
struct Restriction {
  long call;
  unsigned argument;
  std::vector<std::uint32_t> allowed;
};

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jumpIfEqual(std::uint32_t k, std::size_t whenEqual, std::size_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, static_cast<std::uint8_t>(whenEqual),
                  static_cast<std::uint8_t>(otherwise));
}

// One block per call, entered with the call's number loaded:
//   not this call? skip the block
//   load the argument
//   equal to an allowed value? jump to "allow"
//   refuse
//   allow
// Every path inside a block returns, so the next block sees the number still.
void appendBlock(std::vector<sock_filter>& program, const Restriction& restriction) {
  const std::size_t values = restriction.allowed.size();
  const std::size_t body = values == 0 ? 1 : values + 3;
  program.push_back(jumpIfEqual(static_cast<std::uint32_t>(restriction.call), 0, body));
  if (values == 0) {
    program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    return;
  }
  program.push_back(statement(BPF_LD | BPF_W | BPF_ABS, lowWordOf(restriction.argument)));
  for (std::size_t i = 0; i < values; ++i) {
    program.push_back(jumpIfEqual(restriction.allowed[i], values - i, 0));
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
}

std::vector<sock_filter> signalProgram(pid_t self) {
  const auto pid = static_cast<std::uint32_t>(self);
  const auto group = static_cast<std::uint32_t>(-self);
  const std::vector<std::uint32_t> ownProcesses = {pid, 0, group};
  const Restriction restrictions[] = {
      {SYS_kill, 0, ownProcesses},
      {SYS_tkill, 0, ownProcesses},
      {SYS_tgkill, 0, ownProcesses},
      {SYS_rt_sigqueueinfo, 0, ownProcesses},
      {SYS_rt_tgsigqueueinfo, 0, ownProcesses},
      {SYS_setpgid, 1, {0, pid}},
      {SYS_pidfd_send_signal, 0, {}},
  };
  std::vector<sock_filter> program = {
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      jumpIfEqual(nativeArchitecture, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
#if defined(__x86_64__)
  // x32 numbers would slip past the comparisons below.
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
  for (const Restriction& restriction : restrictions) appendBlock(program, restriction);
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

}  // namespace

bool installSignalFilter(pid_t self, std::string& error) {
  std::vector<sock_filter> program = signalProgram(self);
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
    error = std::string("seccomp refused the signal filter: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sorvenix::platform::security
