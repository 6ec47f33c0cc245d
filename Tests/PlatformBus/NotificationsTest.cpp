/*
 * Posts notifications on a private bus and checks what listeners on other connections receive.
 * Each listener is a BusPeer with a signal match whose callback, onPosted, fills a Received and
 * signals its semaphore; the test waits for as many signals as it posted and then compares. Posts
 * that cannot be sent must return false and log one line, which collect() gathers.
 */
#include "Platform/Bus/Notifications.hpp"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Support/BusPeer.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// What a listener of the notification signal has received.
struct Received {
  std::mutex mutex;
  std::vector<std::string> names;   // guarded by mutex
  std::vector<std::string> faults;  // guarded by mutex: signals not sent as specified
  Semaphore arrived;

  std::vector<std::string> sortedNames() {
    std::lock_guard lock(mutex);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
};

// Runs for each matching signal. Departures from the specified form are stored as faults and not
// asserted here, so that the test body can report them per listener.
int onPosted(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* received = static_cast<Received*>(userdata);
  const char* name = nullptr;
  // The string read belongs to the message, so it is copied into names before the callback
  // returns.
  const int r = sd_bus_message_read(message, "s", &name);
  std::lock_guard lock(received->mutex);
  // The second argument asks for the end of the whole message, so an extra argument after the
  // string counts as a fault.
  if (r < 0 || !sd_bus_message_at_end(message, 1)) received->faults.push_back("not one string");
  if (sd_bus_message_get_destination(message) != nullptr) received->faults.push_back("not a broadcast");
  if (r >= 0) received->names.push_back(name);
  // Signalled for a malformed message as well, so the test goes on to see the fault and does not
  // run into the time limit.
  received->arrived.signal();
  return 0;
}

// Subscribes a peer to the notification signal.
void listen(testing::BusPeer& peer, Received& received) {
  // The sender is left open (the first nullptr) because each post comes from a new connection. The
  // null slot ties the match to the bus connection, so it stays until that closes.
  const int r = peer.with([&](sd_bus* bus) {
    return sd_bus_match_signal(bus, nullptr, nullptr, kNotificationPath, kNotificationInterface, kNotificationMember,
                               onPosted, &received);
  });
  ASSERT_GE(r, 0);
}

// Keeps a reference to lines, which must outlive the returned function.
std::function<void(const std::string&)> collect(std::vector<std::string>& lines) {
  return [&lines](const std::string& line) { lines.push_back(line); };
}

TEST(Notifications, PostedNamesReachEveryListener) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  testing::BusPeer first(bus.address()), second(bus.address());
  ASSERT_TRUE(first.connected() && second.connected());
  Received toFirst, toSecond;
  listen(first, toFirst);
  listen(second, toSecond);

  std::vector<std::string> names = {
      "com.dravimo.sorvenix.plugins-changed.Sorvenix",
      "com.dravimo.sorvenix.plugins-changed.My App",
      "com.dravimo.sorvenix.plugins-changed.Ünïcödé 名前",
      "",
  };
  std::vector<std::string> log;
  for (const std::string& name : names) EXPECT_TRUE(postNotification(name, collect(log), bus.endpoint())) << name;
  {
    // The session bus as the environment names it.
    sorvenix::testing::ScopedEnv env;
    // Set only inside this block, and the call below passes no endpoint, so it has to find the bus
    // through the variable.
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    names.push_back("through the environment");
    EXPECT_TRUE(postNotification(names.back(), collect(log)));
  }
  EXPECT_TRUE(log.empty());

  // Both sides are sorted, so the comparison checks that each name came exactly as often as it was
  // posted, whatever the order.
  std::sort(names.begin(), names.end());
  for (Received* received : {&toFirst, &toSecond}) {
    // Five waits per listener: four names from the list and the one posted through the
    // environment.
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_TRUE(received->arrived.wait(30s));
    // One connection per post: their order on the bus is not fixed.
    EXPECT_EQ(received->sortedNames(), names);
    std::lock_guard lock(received->mutex);
    EXPECT_EQ(received->faults, std::vector<std::string>());
  }
}

TEST(Notifications, WithoutABusOrWithAnUnsendableNameOnlyALineIsLogged) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  sorvenix::testing::TemporaryFolder emptyRuntime;
  struct Row {
    const char* what;
    std::string name;
    BusEndpoint endpoint;
    bool sessionFromEnvironment;
    std::string logged;  // the start of the one line
  };
  // The folder is empty, so nothing listens at this path and connecting fails at once.
  const std::string missing = "unix:path=" + emptyRuntime.path() + "/no-bus";
  const Row rows[] = {
      {"no bus at the address",
       "a",
       {WellKnownBus::session, missing},
       false,
       "notification a not posted: cannot connect to the bus at " + missing + ": "},
      {"no session bus at all", "b", {}, true, "notification b not posted: cannot connect to the session bus: "},
      {"name not UTF-8", "bad\xff", bus.endpoint(), false, "notification bad\xff not posted: "},
      {"name holding NUL", std::string("x\0y", 3), bus.endpoint(), false, "notification x"},
  };
  for (const Row& row : rows) {
    sorvenix::testing::ScopedEnv env;
    if (row.sessionFromEnvironment) {
      // Without the address variable, the session bus is looked for in the runtime folder, so that
      // is pointed at an empty one. Otherwise the test could reach the desktop's real bus.
      env.set("DBUS_SESSION_BUS_ADDRESS", nullptr);
      env.set("XDG_RUNTIME_DIR", emptyRuntime.path());
    }
    std::vector<std::string> log;
    EXPECT_FALSE(postNotification(row.name, collect(log), row.endpoint)) << row.what;
    // Exactly one line: a failure is neither silent nor reported twice.
    ASSERT_EQ(log.size(), 1u) << row.what;
    EXPECT_EQ(log[0].rfind(row.logged, 0), 0u) << row.what << ": " << log[0];
  }
  // No log callback: skipped all the same.
  EXPECT_FALSE(postNotification("c", nullptr, {WellKnownBus::session, missing}));
}

}  // namespace
}  // namespace sorvenix::platform
