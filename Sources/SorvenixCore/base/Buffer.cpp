// Buffer is a template; this file keeps the library non-empty and checks
// that the header stands alone.
#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {
template class Buffer<std::uint8_t>;
template class Buffer<std::uint32_t>;
}  // namespace sorvenix::core
