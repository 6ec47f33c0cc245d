#include "sorvenixd/Daemon.hpp"

#include <cstring>

#include "Platform/Defaults/Defaults.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Secrets/KeychainSecrets.hpp"
#include "app/AppHome.hpp"
#include "app/AppRanking.hpp"
#include "app/HostVersion.hpp"
#include "app/Log.hpp"
#include "plugin-host/BuiltInLocation.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "sorvenixd/AgentPolicy.hpp"
#include "sorvenixd/HostAgentPlugins.hpp"
#include "sorvenixd/ServiceFile.hpp"

namespace sorvenix::daemon {
namespace {

// How long the end waits for plug-ins to exit: they get "shutdown" and are
// killed 2 s after it ends.
constexpr double pluginExitWait = 5;

// The folder of the running program, where its companions are.
std::string programFolder() {
  const std::string program = platform::paths::runningExecutable().value_or("/usr/bin/sorvenixd");
  return program.substr(0, program.rfind('/'));
}

}  // namespace

std::unique_ptr<Daemon> Daemon::start(DaemonOptions options, InstanceLock lock) {
  std::unique_ptr<Daemon> daemon(new Daemon(std::move(options), std::move(lock)));
  daemon->index_ = app::AppIndex::open(daemon->options_.index);
  daemon->startPlugins();
  // The host is complete from here on: the bus's reloads and the agents'
  // searches, which start plug-ins, come after.
  daemon->startAgents();
  daemon->startBus();
  daemon->listen();
  if (daemon->bus_) {
    if (const std::optional<std::string> line = writeServiceFile(daemon->options_, programFolder() + "/sorvenixd")) {
      app::log(*line);
    }
    if (const std::optional<std::string> refused = daemon->bus_->claimName()) {
      app::log(*refused + ": activations go there");
    }
  }
  daemon->reloads_.asyncAfter(laterStart, [running = daemon.get()] { running->startWatching(); });
  return daemon;
}

void Daemon::startWatching() {
  if (stopping_) return;
  host_->monitorPower();
  host_->startIndexers(platform::paths::home(), std::nullopt, std::nullopt);
  index_->start();
  watchState();
}

void Daemon::watchState() {
  if (stopping_) return;
  // An editor may write the file in parts: it is read once it has stayed
  // the same for a look. The host tells its own saves apart.
  const std::optional<platform::files::FileIdentity> now = platform::files::FileIdentity::of(statePath_);
  if (now == stateSeen_ && now != stateAsked_) takeInStateEdit();
  stateSeen_ = now;
  reloads_.asyncAfter(stateLook, [this] { watchState(); });
}

void Daemon::takeInStateEdit() {
  stateAsked_ = platform::files::FileIdentity::of(statePath_);
  for (const std::string& line : host_->takeInStateEdit()) app::log(line);
}

void Daemon::startBus() {
  const std::string changed = home_.pluginsChangedNotification();
  platform::ApplicationService::Handlers handlers{[] { app::log("activated"); },
                                                  [this, changed](const std::string& name) {
                                                    if (name == changed) queueReload();
                                                  }};
  try {
    bus_ = std::make_unique<platform::ApplicationService>(home_.applicationId(), std::move(handlers));
  } catch (const platform::BusError& error) {
    app::log(std::string(error.what()) + ": no activation, and installed plug-ins count from the next start");
  }
}

void Daemon::startPlugins() {
  const std::shared_ptr<app::AppIndex> index = index_;
  auto files = std::make_shared<host::PluginFileAccess>([index] { return index->index(); }, nullptr,
                                                        [index] { return index->isReady(); });
  std::optional<host::PluginHost::BuiltInFolders> builtIn = host::builtInFoldersOfThisProgram();
  if (!builtIn) app::log("no built-in plug-ins beside " + programFolder());
  reloads_.sync([&] {
    host_ = host::PluginHost::create(
        home_.pluginsFolder(), std::move(builtIn), std::move(files),
        std::make_shared<platform::security::KeychainSecrets>(home_.applicationId()), std::string(app::hostVersion),
        app::hostLanguage(), [](const std::string& line) { app::log(line); });
    host_->takesInStateEdits = true;
  });
}

void Daemon::startAgents() {
  const std::shared_ptr<app::AppIndex> index = index_;
  const std::optional<platform::Defaults> suite = platform::Defaults::suite(home_.applicationId());
  const auto policies = suite ? std::make_shared<AgentPolicyReader>(*suite) : nullptr;
  service_ = std::make_shared<agent::AgentService>(
      options_.app.name, [index] { return index->index(); }, [index] { return index->isReady(); },
      std::make_shared<HostAgentPlugins>(host_),
      [policies] { return policies ? policies->current() : agent::AgentService::Policy{}; },
      [](const std::string& line) { app::log(line); });
  if (suite) service_->settingsFile = suite->path();
  // Agents get the order index mode gives: the one ranking setup, with this
  // application's learned choices.
  auto ranking = std::make_shared<app::AppRanking>(*index->index(), home_.applicationId(),
                                                   [index] { return index->isReady(); });
  service_->ranking = [index, ranking](std::string_view query) { return ranking->inputs(query); };

  // Agents the plug-ins launch come back as those plug-ins' clients.
  std::vector<std::string> appArguments;
  if (options_.app != app::AppIdentity()) appArguments = {"--app", options_.app.name};
  if (const std::optional<std::string> folder = platform::paths::privateTemporaryFolder()) {
    launchTokens_ = std::make_shared<LaunchTokens>(service_, programFolder() + "/sorvenix-cli", appArguments, *folder);
    host_->sorvenixMCPForLaunch = [tokens = launchTokens_](std::int64_t handle, const std::string& pluginId) {
      return tokens->spec(handle, pluginId);
    };
    host_->launchEnded = [tokens = launchTokens_](std::int64_t handle) { tokens->ended(handle); };
  } else {
    app::log("no private temporary folder: programs that plug-ins launch are offered no MCP server");
  }
}

void Daemon::listen() {
  server_ = agent::AgentSocketServer::make(
      home_.socket(), [service = service_](kit::RPCConnection& connection) { service->serve(connection); });
  app::log("listening on " + server_->path());
}

void Daemon::queueReload() {
  if (reloadQueued_.exchange(true)) return;
  reloads_.async([this] {
    // Cleared before the reload reads the folder: a notification from now
    // on may be about what it has not seen.
    reloadQueued_ = false;
    reloadPlugins();
  });
}

void Daemon::reloadPlugins() {
  if (!host_ || stopping_) return;
  // The reload reads state.json whole: an edit counts through the host's
  // operations first.
  takeInStateEdit();
  app::log("plug-ins changed: reloading");
  host_->reload();
  host_->startIndexers(platform::paths::home(), std::nullopt, std::nullopt);
}

void Daemon::stop() {
  // Behind a reload or the later start under way, and ahead of any to come.
  reloads_.sync([this] { stopping_ = true; });
  if (server_) server_->stop();
  if (host_) {
    host_->stopWatching();
    host_->stopAll(pluginExitWait);
  }
  index_->stop();
  bus_.reset();
  // Last: the process id is worth reading only while the process runs.
  if (const int error = lock_.clearOwner(); error != 0) {
    app::log("cannot empty " + home_.lockFile() + ": " + std::strerror(error));
  }
}

}  // namespace sorvenix::daemon
