/*
 * Lets cancelling and registering the cancel action come in either order: whichever of cancel()
 * and setOnCancel() takes the lock second runs the action, so an action registered once runs at
 * most once.
 */
#include "plugin-host/PluginQueryHandle.hpp"

namespace sorvenix::host {

void PluginQueryHandle::cancel() {
  std::function<void()> action;
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
    cancelled_ = true;
    action = onCancel_;
  }
  if (action) action();
}

bool PluginQueryHandle::isCancelled() const {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void PluginQueryHandle::setOnCancel(std::function<void()> action) {
  {
    std::lock_guard guard(lock_);
    if (!cancelled_) {
      onCancel_ = std::move(action);
      return;
    }
  }
  action();
}

}  // namespace sorvenix::host
