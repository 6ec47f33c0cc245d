/*
 * Tests one path for the marker attribute.
 */
#include "Platform/DirListing/FileProviderAttribute.hpp"

#include <sys/xattr.h>

namespace sorvenix::platform::dirlisting {

bool hasFileProviderDomainAttribute(const std::string& path) {
  // Size 0 only queries the value's length, so an empty value's 0 counts.
  return lgetxattr(path.c_str(), kFileProviderDomainAttribute, nullptr, 0) >= 0;
}

}  // namespace sorvenix::platform::dirlisting
