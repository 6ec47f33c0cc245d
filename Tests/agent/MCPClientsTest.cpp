// End to end with the official MCP SDK clients from npm (pinned in
// node/package-lock.json, installed into the build tree on first use):
// sorvenix-cli mcp between them and sorvenixd over a generated tree.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "AgentFixture.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DaemonHome.hpp"

namespace sorvenix::agent {
namespace {

using testing::TempTree;

TEST(MCPClients, BothSDKGenerationsUseEveryTool) {
  const std::string nodeFolder = SORVENIX_AGENT_NODE_DIR;
  const std::string install = std::string(SORVENIX_SOURCE_DIR) + "/Tests/plugin-kit/node/install-packages " +
                              nodeFolder + " " + SORVENIX_SOURCE_DIR + "/Tests/agent/node";
  ASSERT_EQ(std::system(install.c_str()), 0) << "npm packages could not be installed";

  TempTree tree;
  // Names with "alpha" in several folders and forms, a few without.
  for (int i = 0; i < 12; ++i) tree.write("src/alpha-" + std::to_string(i) + ".c", "int x;");
  tree.write("docs/alpha-notes.txt", "Notes about alpha.\nSecond line, “quoted”.\n");
  tree.write("ALPHA Upper/readme.md", "#");
  tree.write("deep/a/b/c/Alphabet.pdf");
  tree.write("beta/gamma.txt");

  sorvenix::testing::DaemonHome home;
  home.withoutBuiltIns();
  const auto daemon = home.start(tree.path);
  ASSERT_TRUE(home.readyStatus()) << daemon->error;
  sorvenix::testing::ChildProcess clients(
      "/usr/bin/env", {"node", nodeFolder + "/mcp-clients.mjs", SORVENIX_CLI, home.socket(), tree.path});
  const int status = clients.wait(std::chrono::seconds(120));
  EXPECT_EQ(status, 0) << clients.output << clients.error;
  EXPECT_NE(clients.output.find("ok"), std::string::npos);
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(), 0) << daemon->error;
}

}  // namespace
}  // namespace sorvenix::agent
