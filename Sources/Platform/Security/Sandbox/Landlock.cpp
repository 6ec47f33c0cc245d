/*
 * Puts the calling thread, and the children it starts later, under a Landlock allow-list made from
 * the grants. restrictFileSystem creates a ruleset naming the rights to control at the given ABI,
 * lets addRule open each place and allow its share, and enforces the set last. A handled right
 * that no rule allows is refused. Any failure before that last step leaves the thread
 * unrestricted, with the reason in error.
 */
#include "Platform/Security/Sandbox/Landlock.hpp"

#include "Platform/Files/FileDescriptor.hpp"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sorvenix::platform::security {
namespace {

// Rights and scopes of ABI 3 and later; older kernel headers lack them.
constexpr std::uint64_t accessTruncate = 1ull << 14;
constexpr std::uint64_t accessIoctlDevice = 1ull << 15;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t scopeSignal = 1ull << 1;

// The ruleset attribute as of ABI 6; the kernel accepts the longer form
// from older callers' point of view as long as unknown fields are zero.
struct RulesetAttribute {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

constexpr std::uint64_t readRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t executeRights = LANDLOCK_ACCESS_FS_EXECUTE;
// Making sockets and device nodes is left out; as handledRights covers both, they are refused even
// in writable places.
constexpr std::uint64_t writeRights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                      LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM |
                                      LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_REFER | accessTruncate;
// Rights that make sense on a file rather than a folder.
constexpr std::uint64_t fileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                     LANDLOCK_ACCESS_FS_READ_FILE | accessTruncate | accessIoctlDevice;

std::uint64_t handledRights(int abi) {
  // MAKE_SYM is bit 12, so this sets bits 0 to 12, the thirteen rights of the first ABI.
  std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= accessTruncate;
  if (abi >= 5) rights |= accessIoctlDevice;
  return rights;
}

std::uint64_t rightsOf(const FileSystemGrant& grant) {
  std::uint64_t rights = 0;
  if (grant.access & FileSystemGrant::read) rights |= readRights;
  if (grant.access & FileSystemGrant::execute) rights |= executeRights;
  if (grant.access & FileSystemGrant::write) rights |= writeRights;
  return rights;
}

// Reads errno, so call it before another call can change it.
bool fail(std::string& error, const std::string& what) {
  error = what + ": " + std::strerror(errno);
  return false;
}

bool addRule(int ruleset, const FileSystemGrant& grant, std::uint64_t handled, std::string& error) {
  const files::FileDescriptor place(open(grant.path.c_str(), O_PATH | O_CLOEXEC));
  if (place.get() < 0) {
    // Only absence excuses an optional grant; any other error, such as a denied search, still
    // fails.
    if (!grant.required && (errno == ENOENT || errno == ENOTDIR)) return true;
    return fail(error, "can't open " + grant.path);
  }
  struct stat st {};
  if (fstat(place.get(), &st) != 0) return fail(error, "can't read " + grant.path);
  landlock_path_beneath_attr rule{};
  // The kernel refuses a rule that allows a right its ruleset does not handle, so rights newer
  // than the ABI are dropped.
  rule.allowed_access = rightsOf(grant) & handled;
  // Folder rights on a file are refused as well: read and write on /dev/null lose READ_DIR and the
  // MAKE and REMOVE rights.
  if (!S_ISDIR(st.st_mode)) rule.allowed_access &= fileRights;
  rule.parent_fd = place.get();
  if (rule.allowed_access == 0) return true;
  if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) {
    return fail(error, "Landlock refused the rule for " + grant.path);
  }
  return true;
}

}  // namespace

int landlockAbi() {
  // With this flag the call creates nothing and returns the ABI version; a kernel without Landlock
  // fails it, which becomes 0.
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

bool restrictFileSystem(const std::vector<FileSystemGrant>& grants, int abi, std::string& error) {
  RulesetAttribute attribute;
  attribute.handledAccessFs = handledRights(abi);
  if (abi >= 6) attribute.scoped = scopeAbstractUnixSocket | scopeSignal;
  const files::FileDescriptor ruleset(
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &attribute, sizeof attribute, 0)));
  if (ruleset.get() < 0) return fail(error, "Landlock refused the ruleset");
  for (const FileSystemGrant& grant : grants) {
    if (!addRule(ruleset.get(), grant, attribute.handledAccessFs, error)) return false;
  }
  // The kernel demands no_new_privs or CAP_SYS_ADMIN of the caller here, so one must be in place
  // beforehand.
  if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) return fail(error, "Landlock refused to restrict");
  return true;
}

}  // namespace sorvenix::platform::security
