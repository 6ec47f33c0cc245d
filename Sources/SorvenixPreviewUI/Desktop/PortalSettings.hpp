// The desktop's appearance, as the XDG desktop portal tells it: the
// namespace "org.freedesktop.appearance" of org.freedesktop.portal.Settings
// (object /org/freedesktop/portal/desktop of org.freedesktop.portal.Desktop)
// on the session bus. Its keys:
//   "color-scheme"    u: 1 the user prefers dark, 2 light, 0 no preference
//   "contrast"        u: 1 high contrast, 0 none asked for
//   "reduced-motion"  u: 1 reduce motion, 0 none asked for
//   "accent-color"    (ddd): red, green, blue in sRGB, 0...1 (outside: unset)
//
// readPortalAppearance asks once; a PortalWatcher follows the portal's
// SettingChanged signals.
//
// Threads: readPortalAppearance may be called from any thread; each call
// asks anew (a bus connection of its own, at most half a second of
// waiting). A watcher's callback runs on the watcher's own thread.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace sorvenix::preview {

// Each setting the portal knows; absent where it does not know it, or says
// "no preference", or there is no session bus or portal.
struct PortalAppearance {
  std::optional<bool> dark;
  std::optional<bool> increasedContrast;
  std::optional<bool> reduceMotion;
  std::optional<std::array<double, 3>> accent;

  bool operator==(const PortalAppearance&) const = default;
};

PortalAppearance readPortalAppearance();

// Follows the portal: after each change of a setting of the namespace,
// onChange gets the appearance as it now stands (the one read at the start
// with that change applied). Without a session bus the watcher does
// nothing.
class PortalWatcher {
 public:
  explicit PortalWatcher(std::function<void(const PortalAppearance&)> onChange);
  // Stops following and waits for the watcher's thread (a callback in
  // progress ends first).
  ~PortalWatcher();
  PortalWatcher(const PortalWatcher&) = delete;
  PortalWatcher& operator=(const PortalWatcher&) = delete;

  // True once the watcher listens for changes (false without a bus).
  bool listening() const { return listening_; }

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  std::thread thread_;
  bool listening_ = false;
};

}  // namespace sorvenix::preview
