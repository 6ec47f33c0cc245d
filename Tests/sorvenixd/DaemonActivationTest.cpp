// What a new user does: register `sorvenix-cli mcp` with an MCP client and
// search. The official SDK client (npm, pinned in Tests/agent/node) runs it
// without a socket on a private session bus whose service folder holds the
// build tree's .service file, so the first tool call has the bus start
// sorvenixd; it then finds files, a built-in plug-in's events and a
// document's text, a plug-in installed meanwhile, and a new copy after the
// first was killed (node/daemon-clients.mjs says how).
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

#include "DaemonFixture.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/ScopedEnv.hpp"
#include "plugin-host/PackagingFixtures.hpp"

namespace sorvenix::daemon::testing {
namespace {

using namespace std::chrono_literals;

// "YYYYMMDD" of tomorrow, in UTC.
std::string tomorrow() {
  const std::time_t then = std::time(nullptr) + 86'400;
  std::tm parts{};
  ::gmtime_r(&then, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d", &parts);
  return text;
}

class DaemonActivation : public DaemonTest {
 protected:
  // The build tree's service file, with the test's tree added to the
  // command, in a service folder of the test's own.
  std::string serviceFolder() const { return defaultServiceFile("--root " + tree_); }

  // A bundle with test-plugin answering "kw", or "-" where plug-ins cannot
  // run sandboxed.
  std::string keywordBundle() const {
    if (platform::security::landlockAbi() <= 0) return "-";
    host::PluginManifest manifest = host::testing::manifestOf("org.example.kw", "1.0", "kw");
    manifest.provides = {{.kind = "test", .title = "Test", .answers = true}};
    return host::testing::makeBundle(home_, "org.example.kw.sorvenixplugin", manifest, "-", SORVENIX_TEST_PLUGIN);
  }

};

TEST_F(DaemonActivation, AnMCPClientStartsTheDaemonAndSearchesThroughIt) {
  const std::string nodeFolder = SORVENIX_AGENT_NODE_DIR;
  const std::string install = std::string(SORVENIX_SOURCE_DIR) + "/Tests/plugin-kit/node/install-packages " +
                              nodeFolder + " " + SORVENIX_SOURCE_DIR + "/Tests/agent/node";
  ASSERT_EQ(std::system(install.c_str()), 0) << "npm packages could not be installed";

  for (int i = 0; i < 5; ++i) home_.write("tree/src/alpha-" + std::to_string(i) + ".c", "int x;");
  home_.write("tree/docs/alpha-notes.txt", "Notes about alpha.\nSecond line, “quoted”.\n");
  home_.write("tree/ALPHA Upper/readme.md", "#");
  home_.write("tree/beta/gamma.txt", "");
  home_.write(".local/share/calendars/personal/dentist.ics",
              "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//sorvenix tests//EN\nBEGIN:VEVENT\nUID:dentist@example.org\n"
              "DTSTART:" +
                  tomorrow() + "T100000Z\nDTEND:" + tomorrow() +
                  "T110000Z\n"
                  "SUMMARY:Dentist appointment\nEND:VEVENT\nEND:VCALENDAR\n");
  const std::string bundle = keywordBundle();
  if (bundle == "-") std::printf("no Landlock here: no plug-in is installed while sorvenixd runs\n");

  // The bus hands its own environment to what it starts: the user's folders.
  sorvenix::testing::ScopedEnv env;
  for (const std::string& entry : daemon_.environment()) {
    const std::size_t equals = entry.find('=');
    if (!entry.starts_with("DBUS_")) env.set(entry.substr(0, equals).c_str(), entry.substr(equals + 1));
  }
  sorvenix::testing::PrivateBus bus(serviceFolder());
  ASSERT_TRUE(bus.running());

  ChildProcess clients("/usr/bin/env",
                       {"node", nodeFolder + "/daemon-clients.mjs", SORVENIX_CLI, tree_, daemon_.lockFile(), bundle},
                       daemon_.environment(bus.address()));
  const int status = clients.wait(300s);
  stopDaemon();
  EXPECT_EQ(status, 0) << clients.output << clients.error;
  EXPECT_NE(clients.output.find("ok"), std::string::npos);
}

}  // namespace
}  // namespace sorvenix::daemon::testing
