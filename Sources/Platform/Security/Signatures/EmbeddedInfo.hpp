// The Info.plist embedded in an executable: the bytes of its ELF section
// `.sorvenix_info` (put there with `objcopy --add-section`), parsed as a
// property list. The file is outside input: every offset and size is checked
// against the file before it is read. Thread-safe.
#pragma once

#include <boost/json/object.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

inline constexpr std::string_view infoSectionName = ".sorvenix_info";

// Info.plist files are a few kilobytes; a larger section is not one.
inline constexpr std::size_t maxInfoBytes = 256 << 10;

// The contents of the section in the ELF file (32 or 64 bits, this machine's
// byte order) open at `fd`, read with pread. nullopt when the file is not
// such an ELF file, is malformed, names the section more than once, or the
// section is missing, empty of file bytes or larger than maxInfoBytes.
std::optional<std::string> readInfoSection(int fd);

// The embedded Info.plist of the executable open at `fd` as JSON:
// readInfoSection parsed by propertyListDictionary, values of kinds JSON
// cannot hold left out. nullopt when there is none or it is no dictionary.
std::optional<boost::json::object> readEmbeddedInfo(int fd);

}  // namespace sorvenix::platform::security
