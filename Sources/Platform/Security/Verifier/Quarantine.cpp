#include "Platform/Security/Verifier/PluginVerifier.hpp"

#include <ftw.h>
#include <sys/xattr.h>

namespace sorvenix::platform::security {
namespace {

int clearOne(const char* path, const struct stat*, int, struct FTW*) {
  lremovexattr(path, quarantineAttribute);  // ENODATA, ENOTSUP, EPERM: nothing to do.
  return 0;
}

}  // namespace

void PluginVerifier::clearQuarantine(const std::string& folder) {
  // FTW_PHYS: links are visited, never followed; an unlistable folder is
  // still visited itself, and a missing one leaves nothing to do.
  nftw(folder.c_str(), clearOne, 16, FTW_PHYS);
}

}  // namespace sorvenix::platform::security
