// Two applications on one session bus, the default one and one that
// `--app Other` names: each keeps its own index, socket, lock and bus name,
// and `sorvenix-cli mcp` reaches the default one while `mcp --app Other`
// reaches Other, each started by the bus from its own service file (Other's
// written by its first run).
#include <systemd/sd-bus.h>

#include <boost/json.hpp>

#include "DaemonFixture.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/BusPeer.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/ScopedEnv.hpp"

namespace sorvenix::daemon::testing {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// `sorvenix-cli mcp ARGUMENTS`, spoken to over its standard streams as an
// MCP client would.
class MCPClient {
 public:
  MCPClient(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
      : process_(SORVENIX_CLI, arguments, environment) {
    request("initialize", R"({"protocolVersion":"2025-06-18","capabilities":{},)"
                          R"("clientInfo":{"name":"sorvenix-test","version":"1"}})");
    process_.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                   "\n");
  }

  // The paths search_files finds for `query` once the index is complete
  // (tried for up to a minute), in their order.
  std::vector<std::string> paths(const std::string& query) {
    for (int attempt = 0; attempt < 300; ++attempt) {
      const json::value result = request(
          "tools/call", R"({"name":"search_files","arguments":{"query":")" + query + R"(","limit":500}})");
      const json::value* found = result.is_object() ? result.as_object().if_contains("structuredContent") : nullptr;
      const json::value* note = found && found->is_object() ? found->as_object().if_contains("note") : nullptr;
      if (found && !(note && note->is_string() && note->as_string().find("still building") != json::string::npos)) {
        std::vector<std::string> paths;
        for (const json::value& item : found->at("items").as_array()) {
          paths.emplace_back(item.at("path").as_string());
        }
        return paths;
      }
      std::this_thread::sleep_for(200ms);
    }
    ADD_FAILURE() << "no complete answer: " << process_.output << process_.error;
    return {};
  }

 private:
  // The result of a request, null when no answer came within a minute.
  json::value request(const std::string& method, const std::string& params) {
    const std::int64_t id = ++lastId_;
    process_.write(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
                   R"(","params":)" + params + "}\n");
    while (process_.waitForOutput("\n", read_, 60s)) {
      const std::size_t end = process_.output.find('\n', read_);
      const json::value message = json::parse(process_.output.substr(read_, end - read_));
      read_ = end + 1;
      if (message.at("id") == json::value(id)) {
        const json::value* result = message.as_object().if_contains("result");
        return result ? *result : json::value();
      }
    }
    return json::value();
  }

  sorvenix::testing::ChildProcess process_;
  std::int64_t lastId_ = 0;
  std::size_t read_ = 0;
};

// The process that owns `name` on the bus; 0 when none does.
pid_t ownerOf(sorvenix::testing::BusPeer& peer, const std::string& name) {
  return peer.with([&](sd_bus* bus) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", &error, &reply, "s", name.c_str()) >= 0) {
      sd_bus_message_read(reply, "u", &pid);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return static_cast<pid_t>(pid);
  });
}

// The root of the index saved at `file`; empty when none loads.
std::string rootOfIndex(const std::string& file) {
  const std::unique_ptr<core::FileIndex> index = core::FileIndex::load(file);
  return index ? index->root : std::string();
}

class ApplicationsSideBySide : public DaemonTest {};

TEST_F(ApplicationsSideBySide, EachNameKeepsItsIndexSocketAndBusNameAndMCPReachesTheOneItNames) {
  home_.write("tree/alpha-main.txt", "");
  const std::string otherTree = home_.folder("other-tree");
  home_.write("other-tree/alpha-other.txt", "");
  daemon_.withoutBuiltIns();
  daemon_.withoutBuiltIns("Other");
  home_.write(".config/com.dravimo.sorvenix.Other.json", R"({"allowAIAgents": true, "agentHiddenFolders": []})");

  // The bus hands its own environment to what it starts: the user's folders.
  sorvenix::testing::ScopedEnv env;
  for (const std::string& entry : daemon_.environment()) {
    const std::size_t equals = entry.find('=');
    if (!entry.starts_with("DBUS_")) env.set(entry.substr(0, equals).c_str(), entry.substr(equals + 1));
  }
  sorvenix::testing::PrivateBus bus(defaultServiceFile("--root " + tree_ + " --no-watch"));
  ASSERT_TRUE(bus.running());
  const std::vector<std::string> environment = daemon_.environment(bus.address());

  // Other's first run, by hand, leaves the service file the bus starts it from.
  const std::string otherService = home_ / ".local/share/dbus-1/services/com.dravimo.sorvenix.Other.service";
  {
    sorvenix::testing::ChildProcess first(SORVENIXD, {"--app", "Other", "--root", otherTree, "--no-watch"},
                                          environment);
    ASSERT_TRUE(first.waitForError("wrote " + otherService)) << first.error;
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(), 0) << first.error;
  }

  MCPClient main({"mcp"}, environment);
  MCPClient other({"mcp", "--app", "Other"}, environment);
  EXPECT_EQ(main.paths("alpha"), std::vector<std::string>{tree_ + "/alpha-main.txt"});
  EXPECT_EQ(other.paths("alpha"), std::vector<std::string>{otherTree + "/alpha-other.txt"});

  // Both run at once, each under its own bus name.
  const pid_t mainPid = lockedBy();
  const pid_t otherPid = lockedBy("Other");
  EXPECT_GT(mainPid, 0);
  EXPECT_GT(otherPid, 0);
  EXPECT_NE(mainPid, otherPid);
  sorvenix::testing::BusPeer peer(bus.address());
  ASSERT_TRUE(peer.connected());
  EXPECT_EQ(ownerOf(peer, "com.dravimo.sorvenix"), mainPid);
  EXPECT_EQ(ownerOf(peer, "com.dravimo.sorvenix.Other"), otherPid);
  EXPECT_TRUE(std::filesystem::exists(daemon_.socket()));
  EXPECT_TRUE(std::filesystem::exists(daemon_.socket("Other")));

  // Stopped, each leaves its own index of its own root.
  stopDaemon();
  stopDaemon("Other");
  EXPECT_EQ(rootOfIndex(daemon_.indexFile()), tree_);
  EXPECT_EQ(rootOfIndex(daemon_.indexFile("Other")), otherTree);
}

}  // namespace
}  // namespace sorvenix::daemon::testing
