#include "sorvenixd/LaunchTokens.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/TemporaryFolder.hpp"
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

// The token an agent's command line names only by its file: the file's
// first line, readable by the user alone.
std::string tokenOf(const kit::MCPServerSpec& spec) {
  EXPECT_EQ(spec.args.end()[-2], "--token-file");
  const std::string file = spec.args.back();
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(file);
  std::string token;
  std::getline(in, token);
  return token;
}

// The agent service of application "Other" over an empty index, which lets
// only authenticated sessions in.
std::shared_ptr<agent::AgentService> serviceOverAnEmptyIndex() {
  auto index = std::make_shared<core::FileIndex>("/");
  return std::make_shared<agent::AgentService>(
      "Other", [index] { return index; }, [] { return true; }, nullptr,
      [] {
        return agent::AgentService::Policy{false, {}};
      },
      [](const std::string&) {});
}

TEST(LaunchTokens, EachLaunchGetsATokenOfItsPluginUntilItEnds) {
  sorvenix::testing::TemporaryFolder folder;
  const auto service = serviceOverAnEmptyIndex();
  std::string lastFile;
  {
    LaunchTokens tokens(service, "/opt/bin/sorvenix-cli", {"--app", "Other"}, folder.path());

    const std::optional<kit::MCPServerSpec> first = tokens.spec(1, "org.example.agent");
    const std::optional<kit::MCPServerSpec> second = tokens.spec(2, "org.example.agent");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name, "sorvenix");
    EXPECT_EQ(first->command, "/opt/bin/sorvenix-cli");
    ASSERT_EQ(first->args.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(first->args.begin(), first->args.begin() + 3),
              (std::vector<std::string>{"mcp", "--app", "Other"}));
    const std::string token = tokenOf(*first);
    ASSERT_FALSE(token.empty());
    EXPECT_NE(token, tokenOf(*second));

    EXPECT_TRUE(admits(*service, token));
    tokens.ended(1);
    tokens.ended(7);  // a launch it never saw
    EXPECT_FALSE(admits(*service, token));
    EXPECT_FALSE(std::filesystem::exists(first->args.back()));
    EXPECT_TRUE(admits(*service, tokenOf(*second)));
    lastFile = second->args.back();
  }
  // Gone with the daemon: no token is left on disk.
  EXPECT_FALSE(std::filesystem::exists(lastFile));
}

// An agent that authenticated with a launch's token and keeps its
// connection open is refused once the launch ends, at every request.
TEST(LaunchTokens, ASessionOfAnEndedLaunchIsRefused) {
  sorvenix::testing::TemporaryFolder folder;
  const auto service = serviceOverAnEmptyIndex();
  LaunchTokens tokens(service, "/opt/bin/sorvenix-cli", {}, folder.path());
  const std::optional<kit::MCPServerSpec> spec = tokens.spec(1, "org.example.agent");
  ASSERT_TRUE(spec);
  agent::testing::RPCLink link([&](kit::RPCConnection& connection) { service->serve(connection); });
  link.client->request<kit::NoParams>(agent::AgentProtocol::auth,
                                      std::map<std::string, std::string>{{"token", tokenOf(*spec)}});
  EXPECT_NO_THROW(link.client->request<agent::AgentStatus>(agent::AgentProtocol::status, std::nullopt));

  tokens.ended(1);
  for (int request = 0; request < 2; ++request) {
    try {
      link.client->request<agent::AgentStatus>(agent::AgentProtocol::status, std::nullopt);
      ADD_FAILURE() << "answered after its launch ended";
    } catch (const kit::RPCError& error) {
      EXPECT_EQ(error.message(), "denied: the session's token was revoked");
    }
  }
}

// Without a place for the token, the launch is offered no server and no
// token is granted.
TEST(LaunchTokens, NoFolderNoServer) {
  auto index = std::make_shared<core::FileIndex>("/");
  auto service = std::make_shared<agent::AgentService>(
      "Other", [index] { return index; }, [] { return true; }, nullptr,
      [] {
        return agent::AgentService::Policy{false, {}};
      },
      [](const std::string&) {});
  LaunchTokens tokens(service, "/opt/bin/sorvenix-cli", {}, "/nonexistent/folder");
  EXPECT_FALSE(tokens.spec(1, "org.example.agent"));
}

}  // namespace
}  // namespace sorvenix::daemon
