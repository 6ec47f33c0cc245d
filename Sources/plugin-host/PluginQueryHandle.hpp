// PluginQueryHandle: the caller's hold on one plug-in query or action run,
// through which it cancels it. Shared by the caller and the host.
//
// The host sets what cancelling does once the request is on its way
// (setOnCancel); a cancel that comes before that is remembered, and the
// action then runs as soon as it is set, so a cancel is never lost to a
// request still being sent.
//
// Threads: every member may be called from any thread; one lock guards the
// flag and the action, and the action runs after it is released.
#pragma once

#include <functional>
#include <mutex>

namespace sorvenix::host {

class PluginQueryHandle {
 public:
  // Cancels the query or run: the first call runs the cancel action when
  // one is set; later calls do nothing.
  void cancel();

  bool isCancelled() const;

  // For the host: what cancelling does. When the handle is cancelled
  // already, `action` runs at once on the calling thread; otherwise it is
  // kept (replacing an earlier one) for cancel().
  void setOnCancel(std::function<void()> action);

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;           // guarded by lock_
  std::function<void()> onCancel_;  // guarded by lock_; stays set
};

}  // namespace sorvenix::host
