// Notifications for other programs of the user's session (the desktop
// application listens): a D-Bus signal on the session bus.
//
// The signal comes from the object kNotificationPath, interface
// kNotificationInterface, member kNotificationMember, and carries one string
// argument, the notification's name. It has no destination: every listener
// with a matching rule receives it. It is sent at once; a notification
// posted while nobody listens is lost, as the desktop's are.
//
// Threads: postNotification may be called from any thread.
#pragma once

#include <functional>
#include <string>

#include "Platform/Bus/BusConnection.hpp"

namespace sorvenix::platform {

inline constexpr const char* kNotificationPath = "/com/dravimo/sorvenix";
inline constexpr const char* kNotificationInterface = "com.dravimo.sorvenix.Notifications";
inline constexpr const char* kNotificationMember = "Posted";

// Posts the notification name on the bus (the session bus unless a test
// names another). Returns true when the signal has gone out. A missing bus,
// or a name that a D-Bus string cannot carry (not UTF-8, a NUL byte), is not
// an error for the caller: one line goes to log ("notification <name> not
// posted: <why>") and the result is false.
bool postNotification(const std::string& name, const std::function<void(const std::string&)>& log,
                      const BusEndpoint& bus = {});

}  // namespace sorvenix::platform
