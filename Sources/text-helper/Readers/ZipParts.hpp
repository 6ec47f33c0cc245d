// Chosen members of a zip archive (the container of Office Open XML and
// OpenDocument files), read within the limits of ReadLimits.
// Internal to the readers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {

// The inflated bytes of every member of the archive at `path` for whose name
// `wanted` is true, by name. Every entry counts against maxEntries; a wanted
// member against maxPartBytes, by its declared size before it is inflated and
// by the bytes it inflates to; all wanted members together against
// maxArchiveBytes. Unwanted members are skipped without inflating. Throws
// ReaderError when the file is not a readable zip archive or a limit is passed.
std::map<std::string, std::string, std::less<>> readZipParts(const std::string& path,
                                                             const std::function<bool(std::string_view)>& wanted,
                                                             const ReadLimits& limits);

}  // namespace sorvenix::readers::detail
