// A plug-ins folder for one test, a host on it with its log collected, and
// bundles written into it: manifests alone, or with a real executable (a
// copy of test-plugin, its Info.plist embedded and signed as the packager
// signs).
#pragma once

#include <boost/json/object.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Secrets/MemorySecrets.hpp"
#include "Platform/Security/Signatures/Signer.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/PluginHost.hpp"

namespace sorvenix::host::testing {

using sorvenix::testing::TemporaryFolder;

// plugin.json of a plug-in `id` whose program is bin/plugin, with `more`
// (",\"key\":value..." pairs) added.
inline std::string pluginJSON(const std::string& id, const std::string& more = "",
                              const std::string& executable = "bin/plugin") {
  return "{\"id\":\"" + id + "\",\"name\":\"" + id +
         "\",\"version\":\"1.0\",\"protocol\":1,"
         "\"executable\":\"" +
         executable + "\"" + more + "}";
}

inline std::string keywordJSON(const std::string& keyword) { return ",\"query\":{\"modifier\":\"" + keyword + "\"}"; }

// The process a withRunning body receives, waited for.
inline std::shared_ptr<PluginProcess> running(PluginHost& host, const InstalledPlugin& plugin) {
  EXPECT_FALSE(plugin.id().empty());
  std::promise<std::shared_ptr<PluginProcess>> promise;
  auto future = promise.get_future();
  host.withRunning(plugin, [&promise](std::shared_ptr<PluginProcess> process) { promise.set_value(process); });
  return future.get();
}

// The lines a host logs, collected; a test may wait for one to appear.
class LogLines {
 public:
  // The sink shares the lines: a plug-in's exit may still be logged from
  // another thread after the test that collected them has ended.
  PluginHost::Log sink() {
    return [state = state_](const std::string& line) {
      std::lock_guard guard(state->mutex);
      state->lines.push_back(line);
      state->changed.notify_all();
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(state_->mutex);
    return state_->lines;
  }
  bool contains(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // Waits (up to 20 s) until some line satisfies `test`.
  bool waitFor(const std::function<bool(const std::string&)>& test) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::seconds(20),
                                    [&] { return std::any_of(state_->lines.begin(), state_->lines.end(), test); });
  }
  bool waitFor(const std::string& line) const {
    return waitFor([&](const std::string& l) { return l == line; });
  }
  std::size_t count(const std::function<bool(const std::string&)>& test) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), test));
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() {
    env_.set("XDG_DATA_HOME", folder_.folder("data"));
    plugins_ = folder_.folder("Plugins");
  }
  ~HostTest() override {
    if (host_) host_->stopAll(10);
  }

  // A bundle `name` in the plug-ins folder (or in `where`) with `json` as
  // its plugin.json.
  std::string bundle(const std::string& name, const std::string& json, const std::string& where = "") const {
    const std::string base = where.empty() ? plugins_ : where;
    std::filesystem::create_directories(base + "/" + name);
    std::ofstream(base + "/" + name + "/plugin.json") << json;
    return base + "/" + name;
  }

  // Copies test-plugin to `path`, embeds an Info.plist naming `id` and signs
  // it ad hoc, with the App Sandbox entitlement when `sandboxed`.
  static void installProgram(const std::string& path, const std::string& id, bool sandboxed = true,
                             const std::string& program = SORVENIX_TEST_PLUGIN) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(program, path, std::filesystem::copy_options::overwrite_existing);
    const std::string plist = path + ".plist";
    std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>CFBundleIdentifier</key><string>" +
                                id + "</string></dict></plist>\n";
    const int objcopy = std::system(("/usr/bin/objcopy --add-section .sorvenix_info=" + plist + " " + path).c_str());
    ASSERT_EQ(objcopy, 0);
    std::filesystem::remove(plist);
    boost::json::object entitlements;
    if (sandboxed) entitlements["com.apple.security.app-sandbox"] = true;
    platform::security::signExecutable(
        {.executable = path, .identity = "-", .entitlements = entitlements, .replace = true});
  }

  // A plug-in `id` that runs test-plugin (or `program`): installed, so that
  // it starts through the sandbox launcher, where the kernel has Landlock;
  // else built in (switched on), so that the host's own logic still runs.
  // Returns its executable.
  std::string runnable(const std::string& id, const std::string& more = "",
                       const std::string& program = SORVENIX_TEST_PLUGIN) {
    const std::string name = id + ".sorvenixplugin";
    if (sandboxed()) {
      const std::string folder = bundle(name, pluginJSON(id, more, "bin/plugin"));
      installProgram(folder + "/bin/plugin", id, true, program);
      return folder + "/bin/plugin";
    }
    bundle(name, pluginJSON(id, more + ",\"enabledByDefault\":true", "bin/" + id), builtInFolders().bundles);
    const std::string executable = builtInFolders().executables + "/" + id;
    installProgram(executable, id, false, program);
    return executable;
  }

  static bool sandboxed();

  PluginHost::BuiltInFolders builtInFolders() const { return {folder_ / "BuiltIn", folder_ / "BuiltInPrograms"}; }

  std::shared_ptr<PluginHost> create(std::string hostVersion = "1.2.0",
                                     std::optional<PluginHost::BuiltInFolders> builtIn = std::nullopt) {
    if (!builtIn && std::filesystem::exists(builtInFolders().bundles)) builtIn = builtInFolders();
    host_ =
        PluginHost::create(plugins_, std::move(builtIn), nullptr, secrets_, std::move(hostVersion), "en", log_.sink());
    return host_;
  }

  // The installed plug-in `id`; fails the test when there is none.
  InstalledPlugin installed(const std::string& id) const {
    const auto entry = host_->plugin(id);
    if (!entry) ADD_FAILURE() << id << " is not installed";
    return entry.value_or(InstalledPlugin{});
  }

  std::string stateFile() const { return plugins_ + "/state.json"; }

  sorvenix::testing::ScopedEnv env_;
  TemporaryFolder folder_;
  std::string plugins_;
  std::shared_ptr<platform::security::MemorySecrets> secrets_ = std::make_shared<platform::security::MemorySecrets>();
  LogLines log_;
  std::shared_ptr<PluginHost> host_;
};

inline bool HostTest::sandboxed() {
  static const bool available = platform::security::landlockAbi() > 0;
  return available;
}

}  // namespace sorvenix::host::testing
