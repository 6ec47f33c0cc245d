/*
 * Checks how an application id becomes a D-Bus object path, and how an application is started
 * through the bus by that id. The path cases are a plain table. The bus cases write service files
 * into a temporary folder, start a private bus on that folder and call activateApplication, which
 * makes the bus run the command of the matching file. The helper program writes what it was asked
 * into a record file, which is read once the call has returned.
 */
#include "Platform/Bus/AppActivation.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Support/PrivateBus.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;
using sorvenix::testing::TemporaryFolder;

// A valid id gets a leading slash, its dots become slashes and its dashes underscores. An invalid
// id gives no path at all rather than a repaired one.
TEST(AppActivation, ObjectPathFollowsTheFreedesktopRule) {
  struct Row {
    std::string id;
    std::optional<std::string> path;
  };
  // The two long rows sit on either side of the limit: "a." and 253 letters make 255 bytes and
  // pass, one more letter makes 256 and fails.
  const Row rows[] = {
      {"com.dravimo.sorvenix", "/com/dravimo/sorvenix"},
      {"org.example.my-app", "/org/example/my_app"},
      {"org.example.App_2.Sub", "/org/example/App_2/Sub"},
      {"a." + std::string(253, 'b'), "/a/" + std::string(253, 'b')},
      {"a." + std::string(254, 'b'), std::nullopt},  // over 255 bytes
      {"sorvenix", std::nullopt},                    // one element
      {"", std::nullopt},
      {"com..sorvenix", std::nullopt},
      {".com.sorvenix", std::nullopt},
      {"com.sorvenix.", std::nullopt},
      {"com.2sorvenix", std::nullopt},  // an element starting with a digit
      {"com.sor/venix", std::nullopt},
      {"com.sor venix", std::nullopt},
      {"com.sörvenix", std::nullopt},
      {":1.42", std::nullopt},  // a unique name, not an application's
  };
  for (const Row& row : rows) EXPECT_EQ(activationObjectPath(row.id), row.path) << row.id;
}

// A bus whose service folder holds the given .service files.
class ActivationBus : public ::testing::Test {
 protected:
  // Describes a service that the bus starts with command when name is asked for.
  void describe(const std::string& name, const std::string& command) {
    folder.write("services/" + name + ".service", "[D-BUS Service]\nName=" + name + "\nExec=" + command + "\n");
  }

  // The activation peer serving name at path, recording into record.
  std::string peer(const std::string& name, const std::string& path, const std::string& record) const {
    // ACTIVATION_PEER comes from the build and names the helper program. The parts are joined by
    // single spaces into one Exec line, so no argument may hold a space.
    return std::string(ACTIVATION_PEER) + " " + name + " " + path + " " + record;
  }

  TemporaryFolder folder;
};

TEST_F(ActivationBus, TheBusStartsTheApplicationWhichIsActivatedWithoutPlatformData) {
  const std::string record = folder / "record";
  // The dash in the id becomes an underscore in the path the peer serves.
  describe("com.example.Activation-Probe",
           peer("com.example.Activation-Probe", "/com/example/Activation_Probe", record));
  // The bus comes after describe(), so the service file is in place when the bus starts.
  sorvenix::testing::PrivateBus bus(folder.folder("services"));
  ASSERT_TRUE(bus.running());

  const std::optional<ActivationFailure> failure = activateApplication("com.example.Activation-Probe", bus.endpoint());
  // The message is streamed only if the check fails, which is when failure holds a value.
  EXPECT_FALSE(failure.has_value()) << failure->message;
  // The whole file is compared, so a second activation would fail the test too.
  EXPECT_EQ(TemporaryFolder::read(record), "Activate 0\n");
}

TEST_F(ActivationBus, FailuresComeBackAsValuesThatSayWhy) {
  describe("com.example.Broken", "/bin/false");
  describe("com.example.WrongPath", peer("com.example.WrongPath", "/elsewhere", folder / "unused"));
  // Sleeps past its row's 500 ms limit without ever taking the name, so the call has to time out.
  describe("com.example.Silent", "/bin/sleep 3");
  sorvenix::testing::PrivateBus bus(folder.folder("services"));
  ASSERT_TRUE(bus.running());
  const BusEndpoint nowhere{WellKnownBus::session, "unix:path=" + (folder / "no-bus")};

  struct Row {
    std::string id;
    BusEndpoint endpoint;
    std::string message;
    std::chrono::milliseconds timeout = 30s;  // ample for a start on a busy machine
  };
  const Row rows[] = {
      {"sorvenix", bus.endpoint(), "\"sorvenix\" is not an application id"},
      {"com.example.Nobody", bus.endpoint(),
       "cannot activate com.example.Nobody: org.freedesktop.DBus.Error.ServiceUnknown: "},
      {"com.example.Broken", bus.endpoint(), "cannot activate com.example.Broken: org.freedesktop.DBus.Error.Spawn."},
      {"com.example.WrongPath", bus.endpoint(),
       "cannot activate com.example.WrongPath: org.freedesktop.DBus.Error.Unknown"},
      {"com.example.Silent", bus.endpoint(), "cannot activate com.example.Silent: org.freedesktop.DBus.Error.Timeout",
       500ms},
      {"com.example.App", nowhere,
       "cannot activate com.example.App: cannot connect to the bus at unix:path=" + (folder / "no-bus") + ": "},
  };
  for (const Row& row : rows) {
    const std::optional<ActivationFailure> failure = activateApplication(row.id, row.endpoint, row.timeout);
    ASSERT_TRUE(failure.has_value()) << row.id;
    // rfind from position 0 tests for a prefix. The rest of the message is left open because its
    // wording belongs to the bus or the system.
    EXPECT_EQ(failure->message.rfind(row.message, 0), 0u) << failure->message;
  }
}

}  // namespace
}  // namespace sorvenix::platform
