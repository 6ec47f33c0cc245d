/*
 * Counts each plug-in's messages per window and decides in admit whether one may be written. The
 * first drop in a window sets a timer; when it fires, the window is removed and its drop count
 * goes to the callback. Until then a window with drops stays, even past its time, so later
 * refusals still reach that count.
 */
#include "plugin-host/host/LogRateLimit.hpp"

#include <mutex>
#include <unordered_map>

#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::host {

struct LogRateLimit::State {
  using Clock = std::chrono::steady_clock;

  struct Window {
    Clock::time_point start;
    std::size_t written = 0;
    std::size_t dropped = 0;
  };

  State(std::size_t maxLines, std::chrono::milliseconds window) : maxLines(maxLines), window(window) {}

  // The number dropped in the plug-in's window, which ends here.
  std::size_t end(const std::string& id) {
    std::lock_guard guard(mutex);
    const auto found = windows.find(id);
    if (found == windows.end()) return 0;
    const std::size_t dropped = found->second.dropped;
    windows.erase(found);
    return dropped;
  }

  const std::size_t maxLines;
  const std::chrono::milliseconds window;
  std::mutex mutex;
  std::unordered_map<std::string, Window> windows;  // guarded by mutex: per plug-in, its current window
};

LogRateLimit::LogRateLimit(std::size_t maxLines, std::chrono::milliseconds window)
    : state_(std::make_shared<State>(maxLines, window)) {}

bool LogRateLimit::admit(const std::string& id, const DropsEnded& dropsEnded) {
  const auto now = State::Clock::now();
  State::Clock::duration left{};
  {
    std::lock_guard guard(state_->mutex);
    State::Window& window = state_->windows[id];
    // A window with drops ends when they are told; one without, when its time is up.
    if (window.dropped == 0 && now - window.start >= state_->window) window = State::Window{now};
    if (window.written < state_->maxLines) {
      ++window.written;
      return true;
    }
    // With maxLines 100 and 130 messages in one window, the 101st goes on to set the timer, the
    // other 29 return here, and the callback is told 30.
    if (window.dropped++ > 0) return false;
    // Time is left here, since a window without drops whose time was up has just been restarted
    // above.
    left = window.start + state_->window - now;
  }
  platform::globalQueue(platform::QoS::utility)
      .asyncAfter(left, [weak = std::weak_ptr(state_), id, dropsEnded] {
        // end releases the mutex before dropsEnded runs, so the callback may call admit again.
        if (const auto state = weak.lock()) dropsEnded(state->end(id));
      });
  return false;
}

std::string LogRateLimit::droppedLine(const std::string& id, std::size_t dropped) const {
  return "[" + id + "] " + std::to_string(dropped) + " log messages dropped (more than " +
         std::to_string(state_->maxLines) + " a second)";
}

}  // namespace sorvenix::host
