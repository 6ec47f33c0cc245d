/*
 * Defines the per-thread observer pointer; scopes constructed while it is null announce nothing.
 */
#include "Platform/Dispatch/BlockingScope.hpp"

namespace sorvenix::platform::blocking_detail {

thread_local Observer* currentObserver = nullptr;

}  // namespace sorvenix::platform::blocking_detail
