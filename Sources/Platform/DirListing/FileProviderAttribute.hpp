// The extended attribute that marks the root folder of a cloud-storage domain
// (a folder whose contents a sync client fetches on demand). A listing that
// times out inside such a domain makes a scan give up the whole domain.
#pragma once

#include <string>

namespace sorvenix::platform::dirlisting {

// The attribute's name; Linux keeps user-set attributes in the "user."
// namespace.
inline constexpr const char* kFileProviderDomainAttribute = "user.com.apple.file-provider-domain-id";

// True when path itself (a symbolic link is not followed) carries the
// attribute, whatever its value. False when it does not, or cannot be read.
// Thread-safe.
bool hasFileProviderDomainAttribute(const std::string& path);

}  // namespace sorvenix::platform::dirlisting
