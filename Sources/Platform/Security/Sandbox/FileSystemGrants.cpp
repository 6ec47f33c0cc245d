#include "Platform/Security/Sandbox/FileSystemGrants.hpp"

#include <array>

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
constexpr std::array<const char*, 10> processFiles = {
    "/proc/self",        "/proc/thread-self", "/proc/cpuinfo", "/proc/meminfo", "/proc/stat",
    "/proc/filesystems", "/proc/version",     "/proc/uptime",  "/proc/loadavg", "/proc/sys"};
// Name look-ups, with the network only. On many systems /etc/resolv.conf
// links into /run; the rule follows the link.
constexpr std::array<const char*, 6> networkFiles = {"/etc/resolv.conf", "/etc/hosts",    "/etc/host.conf",
                                                     "/etc/gai.conf",    "/etc/services", "/etc/protocols"};
constexpr std::array<const char*, 5> devices = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random", "/dev/urandom"};

}  // namespace

std::vector<FileSystemGrant> systemGrants(bool network) {
  using G = FileSystemGrant;
  std::vector<G> grants;
  for (const char* folder : programFolders) grants.push_back({folder, G::read | G::execute, false});
  for (const char* path : systemFiles) grants.push_back({path, G::read, false});
  for (const char* path : hardwareFiles) grants.push_back({path, G::read, false});
  for (const char* path : processFiles) grants.push_back({path, G::read, false});
  for (const char* device : devices) grants.push_back({device, G::read | G::write, false});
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
