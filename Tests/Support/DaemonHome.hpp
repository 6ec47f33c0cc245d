// A home folder of its own for a test that runs sorvenixd (SORVENIXD): the
// XDG folders inside it, the application's defaults suite allowing agents
// with no hidden folders, and ways to start sorvenixd there without a
// session bus and to wait until its agent socket answers with a complete
// index.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryFolder.hpp"
#include "agent/AgentProtocol.hpp"
#include "agent/AgentSocketClient.hpp"

namespace sorvenix::testing {

class DaemonHome {
 public:
  static inline const std::vector<std::string> builtInIds = {"com.dravimo.calendar", "com.dravimo.notes",
                                                             "com.dravimo.settings"};

  DaemonHome() {
    std::filesystem::create_directories(folder / ".local/share");
    ::chmod(folder.folder("runtime").c_str(), 0700);
    setDefaults(R"({"allowAIAgents": true, "agentHiddenFolders": []})");
  }

  // Replaces the application's defaults suite.
  void setDefaults(const std::string& json) const { folder.write(".config/com.dravimo.sorvenix.json", json); }

  // The environment of a user whose home is this folder, with no session
  // bus unless one is given.
  std::vector<std::string> environment(const std::string& busAddress = "") const {
    return {"HOME=" + folder.path(),
            "XDG_DATA_HOME=" + (folder / ".local/share"),
            "XDG_CACHE_HOME=" + (folder / ".cache"),
            "XDG_CONFIG_HOME=" + (folder / ".config"),
            "XDG_RUNTIME_DIR=" + (folder / "runtime"),
            "LANG=C.UTF-8",
            "DBUS_SESSION_BUS_ADDRESS=" + (busAddress.empty() ? "unix:path=" + (folder / "no-bus") : busAddress)};
  }

  std::string dataFolder(const std::string& app = "Sorvenix") const { return folder / (".local/share/" + app); }
  std::string socket(const std::string& app = "Sorvenix") const { return dataFolder(app) + "/agent.sock"; }
  std::string lockFile(const std::string& app = "Sorvenix") const { return dataFolder(app) + "/sorvenixd.lock"; }
  std::string indexFile(const std::string& app = "Sorvenix") const { return dataFolder(app) + "/index.bin"; }

  // Switches the built-in plug-ins off, as the user may, for tests that
  // have no use for their processes.
  void withoutBuiltIns(const std::string& app = "Sorvenix") const {
    std::string ids;
    for (const std::string& id : builtInIds) ids += (ids.empty() ? "\"" : ",\"") + id + "\"";
    folder.write(".local/share/" + app + "/Plugins/state.json", "{\"disabled\":[" + ids + "],\"settings\":{}}");
  }

  // sorvenixd over `root`, not watching, with `more` arguments.
  std::unique_ptr<ChildProcess> start(const std::string& root, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> arguments{"--root", root, "--no-watch"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(SORVENIXD, arguments, environment());
  }

  // The agent's status, once the index is complete (up to 60 s); nullopt
  // when it never is.
  std::optional<agent::AgentStatus> readyStatus(const std::string& app = "Sorvenix") const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (const auto connection = agent::AgentSocketClient::connect(socket(app))) {
        try {
          const auto status = connection->request<agent::AgentStatus>(agent::AgentProtocol::status, std::nullopt,
                                                                      std::chrono::seconds(20));
          connection->close();
          if (status.ready) return status;
        } catch (const kit::RPCError&) {
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

  TemporaryFolder folder;
};

}  // namespace sorvenix::testing
