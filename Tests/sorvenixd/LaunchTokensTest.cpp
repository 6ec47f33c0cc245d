#include "sorvenixd/LaunchTokens.hpp"

#include <gtest/gtest.h>

#include <map>

#include "SorvenixCore/index/FileIndex.hpp"
#include "agent/RPCLink.hpp"

namespace sorvenix::daemon {
namespace {

// Whether a new session authenticates with `token` and is then answered
// although agent access is off.
bool admits(agent::AgentService& service, const std::string& token) {
  agent::testing::RPCLink link([&](kit::RPCConnection& connection) { service.serve(connection); });
  try {
    const std::map<std::string, std::string> params{{"token", token}};
    link.client->request<kit::NoParams>(agent::AgentProtocol::auth, params);
    link.client->request<agent::AgentStatus>(agent::AgentProtocol::status, std::nullopt);
    return true;
  } catch (const kit::RPCError&) {
    return false;
  }
}

TEST(LaunchTokens, EachLaunchGetsATokenOfItsPluginUntilItEnds) {
  auto index = std::make_shared<core::FileIndex>("/");
  auto service = std::make_shared<agent::AgentService>(
      "Other", [index] { return index; }, [] { return true; }, nullptr,
      [] { return agent::AgentService::Policy{false, {}}; }, [](const std::string&) {});
  LaunchTokens tokens(service, "/opt/bin/sorvenix-cli", {"--app", "Other"});

  const kit::MCPServerSpec first = tokens.spec(1, "org.example.agent");
  const kit::MCPServerSpec second = tokens.spec(2, "org.example.agent");
  EXPECT_EQ(first.name, "sorvenix");
  EXPECT_EQ(first.command, "/opt/bin/sorvenix-cli");
  ASSERT_EQ(first.args.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(first.args.begin(), first.args.begin() + 4),
            (std::vector<std::string>{"mcp", "--app", "Other", "--token"}));
  const std::string token = first.args.back();
  EXPECT_NE(token, second.args.back());

  EXPECT_TRUE(admits(*service, token));
  tokens.ended(1);
  tokens.ended(7);  // a launch it never saw
  EXPECT_FALSE(admits(*service, token));
  EXPECT_TRUE(admits(*service, second.args.back()));
}

}  // namespace
}  // namespace sorvenix::daemon
