#include "Platform/Security/Sandbox/FileSystemGrants.hpp"

#include <array>
#include <string>

namespace sorvenix::platform::security {
namespace {

constexpr std::array<const char*, 8> programFolders = {"/usr",   "/bin",   "/sbin",   "/lib",
                                                       "/lib32", "/lib64", "/libx32", "/opt"};
// Of /etc only what programs need to start and run: the loader's cache,
// locales, time zones, fonts, certificates and user names. The rest (the
// password hashes in /etc/shadow, keys, the system's own configuration) a
// plug-in running as root would otherwise read as the files' owner.
constexpr std::array<const char*, 18> systemFiles = {"/etc/ld.so.cache",
                                                     "/etc/ld.so.conf",
                                                     "/etc/ld.so.conf.d",
                                                     "/etc/ld.so.preload",
                                                     "/etc/locale.alias",
                                                     "/etc/locale.conf",
                                                     "/etc/default/locale",
                                                     "/etc/localtime",
                                                     "/etc/timezone",
                                                     "/etc/fonts",
                                                     "/etc/ssl",
                                                     "/etc/ca-certificates",
                                                     "/etc/ca-certificates.conf",
                                                     "/etc/pki",
                                                     "/etc/passwd",
                                                     "/etc/group",
                                                     "/etc/nsswitch.conf",
                                                     "/etc/mime.types"};
// Of /sys what runtimes read to size themselves: processors, memory nodes
// and huge pages; never the control groups, which list every process, nor
// the devices, which show the network cards' addresses.
constexpr std::array<const char*, 3> hardwareFiles = {"/sys/devices/system/cpu", "/sys/devices/system/node",
                                                      "/sys/kernel/mm/transparent_hugepage"};
// Of /proc the process's own entries and system-wide figures that runtimes
// read (processors, memory, kernel settings); never another process's
// entries, whose command lines and environments would show.
constexpr std::array<const char*, 9> processFiles = {"/proc/thread-self", "/proc/cpuinfo",     "/proc/meminfo",
                                                     "/proc/stat",        "/proc/filesystems", "/proc/version",
                                                     "/proc/uptime",      "/proc/loadavg",     "/proc/sys"};
// The entries of /proc/self but its network's (net: the neighbours' MAC
// addresses, every socket of the machine) and its links to files (root,
// cwd, exe), which would grant what they point to when the rule is made;
// what a link opens is checked where it lies. Missing ones are skipped.
constexpr const char* ownProcessEntries[] = {"arch_status",
                                             "attr",
                                             "autogroup",
                                             "auxv",
                                             "cgroup",
                                             "clear_refs",
                                             "cmdline",
                                             "comm",
                                             "coredump_filter",
                                             "cpu_resctrl_groups",
                                             "cpuset",
                                             "environ",
                                             "fail-nth",
                                             "fd",
                                             "fdinfo",
                                             "gid_map",
                                             "io",
                                             "ksm_merging_pages",
                                             "ksm_stat",
                                             "latency",
                                             "limits",
                                             "loginuid",
                                             "make-it-fail",
                                             "map_files",
                                             "maps",
                                             "mem",
                                             "mountinfo",
                                             "mounts",
                                             "mountstats",
                                             "ns",
                                             "numa_maps",
                                             "oom_adj",
                                             "oom_score",
                                             "oom_score_adj",
                                             "pagemap",
                                             "patch_state",
                                             "personality",
                                             "projid_map",
                                             "sched",
                                             "schedstat",
                                             "seccomp_cache",
                                             "sessionid",
                                             "setgroups",
                                             "smaps",
                                             "smaps_rollup",
                                             "stack",
                                             "stack_depth",
                                             "stat",
                                             "statm",
                                             "status",
                                             "syscall",
                                             "task",
                                             "timens_offsets",
                                             "timers",
                                             "timerslack_ns",
                                             "uid_map",
                                             "wchan"};
// Name look-ups, with the network only. On many systems /etc/resolv.conf
// links into /run; the rule follows the link.
constexpr std::array<const char*, 6> networkFiles = {"/etc/resolv.conf", "/etc/hosts",    "/etc/host.conf",
                                                     "/etc/gai.conf",    "/etc/services", "/etc/protocols"};
constexpr std::array<const char*, 4> devices = {"/dev/null", "/dev/full", "/dev/random", "/dev/urandom"};
// Read only: a shared mapping of /dev/zero opened for writing is shared
// anonymous memory, which no resource limit counts; one opened for reading
// maps only the zero page.
constexpr const char* zeroDevice = "/dev/zero";

}  // namespace

std::vector<FileSystemGrant> systemGrants(bool network) {
  using G = FileSystemGrant;
  std::vector<G> grants;
  for (const char* folder : programFolders) grants.push_back({folder, G::read | G::execute, false});
  for (const char* path : systemFiles) grants.push_back({path, G::read, false});
  for (const char* path : hardwareFiles) grants.push_back({path, G::read, false});
  for (const char* path : processFiles) grants.push_back({path, G::read, false});
  for (const char* entry : ownProcessEntries) grants.push_back({std::string("/proc/self/") + entry, G::read, false});
  for (const char* device : devices) grants.push_back({device, G::read | G::write, false});
  grants.push_back({zeroDevice, G::read, false});
  if (network) {
    for (const char* path : networkFiles) grants.push_back({path, G::read, false});
  }
  return grants;
}

std::vector<FileSystemGrant> fileSystemGrants(const SandboxPolicy& policy) {
  using G = FileSystemGrant;
  std::vector<G> grants = systemGrants(policy.network);
  grants.push_back({policy.bundle, G::read | G::execute, true});
  grants.push_back({policy.container, G::read | G::write, true});
  for (const std::string& store : policy.readOnly) grants.push_back({store, G::read, false});
  return grants;
}

}  // namespace sorvenix::platform::security
