// ApplicationService: the application's own end of the session bus, where
// activateApplication and postNotification (AppActivation.hpp,
// Notifications.hpp) arrive.
//
// It answers org.freedesktop.Application.Activate at the object path of its
// id, can own the bus name equal to the id (so that the bus hands
// activations to this process instead of starting another from the
// .service file), and hears every notification posted on the bus. It
// shows nothing: activating a program without a window only tells it that
// someone wants it running.
//
// Threads: one thread of its own ("sorvenix.bus") does all the bus work
// (sd-bus is not thread-safe); the handlers run there, one at a time, and
// must return promptly: longer work goes to a queue of the owner's.
// claimName() and the destructor may be called from any other thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Bus/BusConnection.hpp"

namespace sorvenix::platform {

namespace application_detail {
struct Core;
}

class ApplicationService {
 public:
  struct Handlers {
    std::function<void()> activated;                        // Activate was called; may be null
    std::function<void(const std::string& name)> notified;  // a notification was posted; may be null
  };

  // Connects, serves the object and listens for notifications; the name is
  // not asked for yet.
  // Errors: throws BusError when the id names no application or the bus
  // cannot be reached or refuses.
  ApplicationService(const std::string& applicationId, Handlers handlers, const BusEndpoint& bus = {});

  // Stops the thread; the connection closes, and the name is released.
  ~ApplicationService();
  ApplicationService(const ApplicationService&) = delete;
  ApplicationService& operator=(const ApplicationService&) = delete;

  // Asks the bus for the name, without waiting behind another owner, and
  // waits for the answer. nullopt once the name is this process's; else why
  // not ("... is owned by another program", or the bus's refusal).
  std::optional<std::string> claimName();

 private:
  std::shared_ptr<application_detail::Core> core_;
};

}  // namespace sorvenix::platform
