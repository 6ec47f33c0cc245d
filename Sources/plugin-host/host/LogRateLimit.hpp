// LogRateLimit: how much of the host's log the plug-ins' "log" messages may
// take. Each plug-in may write maxLines lines per window (a second); the
// rest of that window's messages are dropped, and once the window ends one
// line says how many (droppedLine). A plug-in is hostile: without this, one
// could fill the log, and the disk under it, as fast as it can write.
//
// Threads: every member may be called from any thread; the plug-ins'
// connection queues call admit. The counts are guarded by a mutex, never
// held while calling out. The end of a window with drops is told on a
// global queue, through a timer that keeps nothing of the object alive:
// once the object is gone, nothing is told.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace sorvenix::host {

class LogRateLimit {
 public:
  using DropsEnded = std::function<void(std::size_t dropped)>;

  // Requires: maxLines >= 1, window > 0.
  explicit LogRateLimit(std::size_t maxLines = 100, std::chrono::milliseconds window = std::chrono::seconds(1));
  LogRateLimit(const LogRateLimit&) = delete;
  LogRateLimit& operator=(const LogRateLimit&) = delete;

  // Whether a message of plug-in `id` may be written now. The first one
  // refused in a window files `dropsEnded`, which runs once that window
  // ends with the number of its messages refused; later refusals count.
  bool admit(const std::string& id, const DropsEnded& dropsEnded);

  // "[<id>] N log messages dropped (more than <maxLines> a second)".
  std::string droppedLine(const std::string& id, std::size_t dropped) const;

 private:
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace sorvenix::host
