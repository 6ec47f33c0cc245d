/*
 * Runs an ApplicationService on a private bus and drives it from outside, as other programs would:
 * activateApplication calls it by name and postNotification broadcasts to it. The service's
 * handlers record into a Heard, whose semaphore lets the test wait for what arrives. A service
 * connects when constructed but answers to its id only after claimName() has succeeded.
 */
#include "Platform/Bus/ApplicationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Bus/AppActivation.hpp"
#include "Platform/Bus/Notifications.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Support/PrivateBus.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

const std::string appId = "com.example.Service";

// What a service's handlers were told.
struct Heard {
  std::atomic<int> activations{0};
  std::mutex mutex;
  std::vector<std::string> notifications;  // guarded by mutex
  Semaphore arrived;

  // The handlers keep a pointer to this object, so a Heard must outlive the service that uses
  // them. Each one records first and signals last, so a finished wait means the record is there.
  ApplicationService::Handlers handlers() {
    return {[this] {
              ++activations;
              arrived.signal();
            },
            [this](const std::string& name) {
              std::lock_guard lock(mutex);
              notifications.push_back(name);
              arrived.signal();
            }};
  }
};

TEST(ApplicationService, OwnsItsNameAnswersActivationAndHearsNotifications) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  Heard heard;
  ApplicationService service(appId, heard.handlers(), bus.endpoint());
  // Before the name is claimed, the bus knows no such application.
  EXPECT_TRUE(activateApplication(appId, bus.endpoint(), 5s).has_value());
  // The failed activation must not have reached the handler, although the service is already
  // connected.
  EXPECT_EQ(heard.activations, 0);

  // claimName() returns nothing on success and the reason as text on failure.
  ASSERT_EQ(service.claimName(), std::nullopt);
  EXPECT_EQ(service.claimName(), std::nullopt) << "claiming again is no error";
  const std::optional<ActivationFailure> failure = activateApplication(appId, bus.endpoint(), 10s);
  EXPECT_FALSE(failure) << failure->message;
  // Read without waiting, so the handler must have run before activateApplication returned.
  EXPECT_EQ(heard.activations, 1);

  ASSERT_TRUE(postNotification("com.example.changed.Other", nullptr, bus.endpoint()));
  ASSERT_TRUE(postNotification("com.example.changed.Mine", nullptr, bus.endpoint()));
  // Three signals are due: one from the activation and two from the notifications.
  ASSERT_TRUE(heard.arrived.wait(10s) && heard.arrived.wait(10s) && heard.arrived.wait(10s));
  std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.notifications, (std::vector<std::string>{"com.example.changed.Other", "com.example.changed.Mine"}));
}

TEST(ApplicationService, ASecondCopyCannotTakeTheNameUntilTheFirstHasGone) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  Heard first, second;
  // Held by pointer so that the first copy can be destroyed in mid-test.
  auto owner = std::make_unique<ApplicationService>(appId, first.handlers(), bus.endpoint());
  ASSERT_EQ(owner->claimName(), std::nullopt);
  ApplicationService other(appId, second.handlers(), bus.endpoint());
  EXPECT_EQ(other.claimName(), "the bus name " + appId + " is owned by another program");

  // Activation goes to the owner alone.
  EXPECT_FALSE(activateApplication(appId, bus.endpoint(), 10s));
  EXPECT_EQ(first.activations, 1);
  EXPECT_EQ(second.activations, 0);

  // The claim follows at once, so the destructor must have given up the name by the time it
  // returns.
  owner.reset();
  EXPECT_EQ(other.claimName(), std::nullopt);
}

TEST(ApplicationService, RefusesWhatCannotBeServed) {
  // Both refusals come from the constructor, before any name is claimed: the first id has no dot,
  // the second endpoint has no socket.
  EXPECT_THROW(ApplicationService("not-an-id", {}, {}), BusError);
  EXPECT_THROW(ApplicationService(appId, {}, {WellKnownBus::session, "unix:path=/nonexistent/bus"}), BusError);
}

}  // namespace
}  // namespace sorvenix::platform
