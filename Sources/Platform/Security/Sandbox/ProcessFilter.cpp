#include "Platform/Security/Sandbox/ProcessFilter.hpp"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <linux/sockios.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace sorvenix::platform::security {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t nativeArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t nativeArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the process filter knows no audit architecture for this target"
#endif

// <linux/ioprio.h> is missing from older kernel headers.
constexpr std::uint32_t ioprioWhoProcess = 1;
constexpr std::uint32_t ioprioWhoGroup = 2;

// The lower 32 bits of an argument: what the kernel reads as an int.
constexpr std::uint32_t lowWordOf(unsigned argument) {
  const auto offset = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * argument);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? offset : offset + 4;
}

// Passes when argument `argument` is one of `allowed`.
struct Test {
  unsigned argument;
  std::vector<std::uint32_t> allowed;
};

// A call, when argument `when->first` is `when->second` (always without
// `when`), refused with EPERM unless every test passes; with no tests it is
// refused whenever it applies.
struct Rule {
  long call;
  std::optional<std::pair<unsigned, std::uint32_t>> when;
  std::vector<Test> tests;
};

sock_filter statement(std::uint16_t code, std::uint32_t k) { return BPF_STMT(code, k); }
sock_filter jumpIfEqual(std::uint32_t k, std::size_t whenEqual, std::size_t otherwise) {
  return BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, static_cast<std::uint8_t>(whenEqual),
                  static_cast<std::uint8_t>(otherwise));
}
sock_filter load(std::uint32_t offset) { return statement(BPF_LD | BPF_W | BPF_ABS, offset); }
sock_filter refusal() { return statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM); }

std::size_t blockSize(const Rule& rule) {
  std::size_t size = 2 + (rule.when ? 2 : 0);
  if (rule.tests.empty()) return size + 1;
  for (const Test& test : rule.tests) size += test.allowed.size() + 2;
  return size;
}

// One block per rule; it loads what it compares itself, and every path
// through it either refuses or falls through to the next block:
//   load the call's number; not this call? skip the block
//   (load the `when` argument; another value? skip the block)
//   per test: load the argument; equal to an allowed value? on to the next
//             test; else refuse
void appendBlock(std::vector<sock_filter>& program, const Rule& rule) {
  const std::size_t start = program.size();
  const std::size_t end = start + blockSize(rule);
  // From the instruction about to be appended to the end of the block.
  const auto toEnd = [&] { return end - program.size() - 1; };
  program.push_back(load(offsetof(seccomp_data, nr)));
  program.push_back(jumpIfEqual(static_cast<std::uint32_t>(rule.call), 0, toEnd()));
  if (rule.when) {
    program.push_back(load(lowWordOf(rule.when->first)));
    program.push_back(jumpIfEqual(rule.when->second, 0, toEnd()));
  }
  if (rule.tests.empty()) program.push_back(refusal());
  for (const Test& test : rule.tests) {
    const std::size_t values = test.allowed.size();
    program.push_back(load(lowWordOf(test.argument)));
    for (std::size_t i = 0; i < values; ++i) program.push_back(jumpIfEqual(test.allowed[i], values - i, 0));
    program.push_back(refusal());
  }
}

std::vector<Rule> rulesFor(const ProcessRules& rules) {
  const auto pid = static_cast<std::uint32_t>(rules.self);
  const auto group = static_cast<std::uint32_t>(-rules.self);
  const std::vector<std::uint32_t> own = {0, pid};
  std::vector<Rule> list = {
      {SYS_prlimit64, std::nullopt, {{0, own}}},
      {SYS_sched_setaffinity, std::nullopt, {{0, own}}},
      {SYS_sched_setscheduler, std::nullopt, {{0, own}}},
      {SYS_sched_setparam, std::nullopt, {{0, own}}},
      {SYS_sched_setattr, std::nullopt, {{0, own}}},
      {SYS_setpriority, std::nullopt, {{0, {PRIO_PROCESS, PRIO_PGRP}}, {1, own}}},
      {SYS_ioprio_set, std::nullopt, {{0, {ioprioWhoProcess, ioprioWhoGroup}}, {1, own}}},
  };
  if (rules.keepGroup) {
    list.push_back({SYS_setsid, std::nullopt, {}});
    list.push_back({SYS_setpgid, std::nullopt, {{1, {pid}}}});
  }
  if (rules.confineSignals) {
    const std::vector<std::uint32_t> target = {pid, 0, group};
    for (const long call : {SYS_kill, SYS_tkill, SYS_tgkill, SYS_rt_sigqueueinfo, SYS_rt_tgsigqueueinfo}) {
      list.push_back({call, std::nullopt, {{0, target}}});
    }
    if (!rules.keepGroup) list.push_back({SYS_setpgid, std::nullopt, {{1, {0, pid}}}});
    list.push_back({SYS_pidfd_send_signal, std::nullopt, {}});
    list.push_back({SYS_fcntl, std::pair{1u, std::uint32_t{F_SETOWN}}, {{2, target}}});
    list.push_back({SYS_fcntl, std::pair{1u, std::uint32_t{F_SETOWN_EX}}, {}});
    list.push_back({SYS_ioctl, std::pair{1u, std::uint32_t{FIOSETOWN}}, {}});
    list.push_back({SYS_ioctl, std::pair{1u, std::uint32_t{SIOCSPGRP}}, {}});
  }
  return list;
}

std::vector<sock_filter> processProgram(const ProcessRules& rules) {
  std::vector<sock_filter> program = {
      load(offsetof(seccomp_data, arch)),
      jumpIfEqual(nativeArchitecture, 1, 0),
      statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
#if defined(__x86_64__)
  // x32 numbers would slip past the comparisons below.
  program.push_back(load(offsetof(seccomp_data, nr)));
  program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1));
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
  for (const Rule& rule : rulesFor(rules)) appendBlock(program, rule);
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

}  // namespace

bool installProcessFilter(const ProcessRules& rules, std::string& error) {
  std::vector<sock_filter> program = processProgram(rules);
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
    error = std::string("seccomp refused the process filter: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sorvenix::platform::security
