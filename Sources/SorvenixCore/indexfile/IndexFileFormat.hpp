// The constants of index.bin that its writer (IndexSnapshot.cpp) and its
// loader (FileIndexFile.cpp) share; the layout is FileIndexFile.md.
#pragma once

#include <cstdint>

namespace sorvenix::core::indexfile {

inline constexpr char magic[4] = {'S', 'O', 'R', '3'};
inline constexpr std::int64_t headerBytes = 16;
// The one element of the last section, which marks a complete name order.
inline constexpr std::uint32_t nameOrderMark = 4;

}  // namespace sorvenix::core::indexfile
