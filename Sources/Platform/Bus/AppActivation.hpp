// Opening an application by its id (the bundle identifier, e.g.
// "com.dravimo.sorvenix") through freedesktop D-Bus activation: the
// application owns the bus name equal to its id and serves the interface
// org.freedesktop.Application at the object path derived from the id. When
// it is not running, the bus starts it from its .service file (a
// "<id>.service" in the bus's service folders) and holds the call until the
// application has taken its name.
//
// Threads: both functions may be called from any thread; activation blocks
// the caller until the application answers or the time-out passes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Bus/BusConnection.hpp"

namespace sorvenix::platform {

// The object path of the application with this id, by the freedesktop rule:
// "/" + the id with "." turned into "/" and "-" into "_"
// ("com.dravimo.sorvenix" gives "/com/dravimo/sorvenix"). nullopt when the
// id is no valid D-Bus well-known name (two or more non-empty elements of
// ASCII letters, digits, "_" and "-", none starting with a digit, at most
// 255 bytes), so it can name no application.
std::optional<std::string> activationObjectPath(std::string_view applicationId);

struct ActivationFailure {
  std::string message;  // says which application and why, for logs and users
};

// Calls org.freedesktop.Application.Activate, with empty platform data, on
// the application with this id over the bus (the session bus unless a test
// names another), starting it when needed.
// Returns nullopt once the application has answered; else the failure: an
// id that names no application, no bus, no such application (no .service
// file), a start that failed, an error reply, no answer within timeout.
std::optional<ActivationFailure> activateApplication(const std::string& applicationId, const BusEndpoint& bus = {},
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(25));

}  // namespace sorvenix::platform
