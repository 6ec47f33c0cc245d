// PluginHost: the one object through which a program hosts plug-ins. It owns
// the plug-ins folder, the list of installed and built-in plug-ins, the
// persisted host state (HostState.hpp), the running plug-in processes and the
// callbacks through which the hosting program learns of changes.
//
// A façade: the work is done by six services over one HostCore, each in
// host/ with the contracts of its calls: the registry (installed list,
// keywords, switches, settings, roots), the supervisor (starts, stops,
// refreshes, power), queries, file feeds, items and actions. The calls
// below forward to them under the same names.
//
// Made only by create(), held by shared_ptr. Creation removes the folder's
// ".incoming", wraps the file access's exclusion test with the private-folder
// rule and runs the reload pass; it starts no process and arms no timer.
// Destroying the host releases its members only: it neither stops plug-ins
// nor saves anything (item changes still waiting for their delayed save are
// lost); owners call stopAll() before they let go.
//
// Threads:
//   - The plug-in state (the host state, and one slot per plug-in id with
//     its process, starts, panel, answers, runs and refresh timer:
//     HostCore.hpp, PluginSlot.hpp) lives on the serial state queue
//     "sorvenix.plugins". Operations enter it with synchronous hops; they
//     must not be called from work already running on it (the process stops
//     with a message), and they never call a caller's callback (log, trace,
//     progress, panel, completions, bodies) while on it: log lines made
//     there are buffered and written after leaving.
//   - The installed list is an immutable snapshot swapped whole; plugins()
//     hands out the snapshot without copying a manifest.
//   - The tunables and callbacks (HostOptions.hpp) are plain members, set by
//     the owner right after creation and before the host is used, then only
//     read.
//   - The log callback and the other callbacks run on whatever thread the
//     event arises on; the owner handles its own thread needs.
//   - Work that refers back to the host holds it weakly and does nothing
//     once the host is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "Platform/Bus/Power/PowerMonitor.hpp"
#include "Platform/Security/Secrets/SecretStore.hpp"
#include "plugin-host/ActionRecords.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PendingFeed.hpp"
#include "plugin-host/Packaging/InstallHost.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostOptions.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-host/host/PluginActions.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"

namespace sorvenix::host {

class PluginHost : public std::enable_shared_from_this<PluginHost>, public InstallHost, public HostOptions {
 public:
  using State = HostState;
  using Log = HostCore::Log;
  using PluginList = HostCore::PluginList;
  using BuiltInFolders = HostCore::BuiltInFolders;
  using SettingValues = PluginRegistry::SettingValues;
  using RunningBody = PluginSupervisor::RunningBody;
  using RefreshCompletion = PluginSupervisor::RefreshCompletion;
  using RefreshTiming = PluginSupervisor::RefreshTiming;
  using Routed = PluginQueries::Routed;
  using SplitWords = PluginQueries::SplitWords;
  using QueryCallback = PluginQueries::QueryCallback;
  using PendingFeed = host::PendingFeed;
  using Delivery = host::Delivery;
  using TextReply = PluginFeeds::TextReply;
  using ShownItem = host::ShownItem;
  using Sharing = host::Sharing;
  using Source = PluginItems::Source;
  using TextCompletion = PluginItems::TextCompletion;
  using PreviewCompletion = PluginItems::PreviewCompletion;
  using OpenCompletion = PluginItems::OpenCompletion;
  using RunState = host::RunState;
  using CommandOutcome = PluginActions::CommandOutcome;
  using CommandCompletion = PluginActions::CommandCompletion;
  using Panel = PluginActions::Panel;
  static constexpr std::size_t maxPreviewBytes = PluginItems::maxPreviewBytes;

  // `directory`: the plug-ins folder (bundles, state.json, Items,
  // .incoming). `builtIn`: absent for no built-in plug-ins. `language`: the
  // host's language for translations and "initialize". `log`: where the
  // host writes its lines (null: nowhere). Never fails: a damaged
  // state.json leaves the empty state, and is moved aside and logged;
  // bad bundles are logged and skipped.
  static std::shared_ptr<PluginHost> create(std::string directory, std::optional<BuiltInFolders> builtIn,
                                            std::shared_ptr<PluginFileAccess> files,
                                            std::shared_ptr<platform::security::SecretStore> secrets,
                                            std::string hostVersion, std::string language, Log log);
  ~PluginHost() override;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  std::string directory() const override { return core_.directory; }
  const std::optional<BuiltInFolders>& builtIn() const { return core_.builtIn; }
  const std::shared_ptr<PluginFileAccess>& files() const { return core_.files; }
  const std::shared_ptr<platform::security::SecretStore>& secrets() const { return core_.secrets; }
  std::string hostVersion() const override { return core_.hostVersion; }
  std::string language() const override { return core_.language; }

  // ---- The installed list, keywords, switches, settings and roots
  // (host/PluginRegistry.hpp).
  PluginList plugins() const { return core_.plugins(); }
  std::optional<InstalledPlugin> plugin(const std::string& id) const { return core_.plugin(id); }
  void reload() override { registry_.reload(); }
  static std::vector<std::string> bundles(const std::string& folder) { return PluginRegistry::bundles(folder); }
  static std::string identity(const std::string& path) { return PluginRegistry::identity(path); }
  static bool isPrivate(const std::vector<std::string>& folders, const std::string& path) {
    return PluginRegistry::isPrivate(folders, path);
  }
  std::set<std::string> modifiers() const { return registry_.modifiers(); }
  static bool isKeyword(const std::string& text) { return PluginRegistry::isKeyword(text); }
  void setKeyword(const std::optional<std::string>& keyword, const std::string& id) {
    registry_.setKeyword(keyword, id);
  }
  void setEnabled(const std::string& id, bool enabled) { registry_.setEnabled(id, enabled); }
  SettingValues settings(const std::string& id) const { return registry_.settings(id); }
  std::vector<PluginManifest::Setting> secretSettings(const std::string& id) const {
    return registry_.secretSettings(id);
  }
  void setSettings(const SettingValues& values, const std::string& id) { registry_.setSettings(values, id); }
  std::vector<PluginManifest::Setting> missingSettings(const std::string& id) const {
    return registry_.missingSettings(id);
  }
  State state() const { return registry_.state(); }
  std::vector<std::string> takeInStateEdit() { return registry_.takeInStateEdit(); }
  std::vector<std::string> roots(const PluginManifest& manifest) const { return registry_.roots(manifest); }
  bool readsFiles(const std::string& id) const { return registry_.readsFiles(id); }
  std::vector<std::string> addedFolders(const std::string& id) const { return registry_.addedFolders(id); }
  static bool canAddFolders(const PluginManifest& manifest) { return PluginRegistry::canAddFolders(manifest); }
  static bool hasFilesSource(const PluginManifest& manifest) { return PluginRegistry::hasFilesSource(manifest); }
  void setReadsFiles(const std::string& id, bool on) { registry_.setReadsFiles(id, on); }
  void setAddedFolders(const std::string& id, const std::vector<std::string>& folders) {
    registry_.setAddedFolders(id, folders);
  }

  // ---- Processes, refreshes and power (host/PluginSupervisor.hpp).
  bool isRunning(const std::string& id) const { return supervisor_.isRunning(id); }
  void withRunning(const InstalledPlugin& plugin, RunningBody body) {
    supervisor_.withRunning(plugin, std::move(body));
  }
  void stop(const std::string& id) override { supervisor_.stop(id); }
  bool stopAll(double wait = 0) { return supervisor_.stopAll(wait); }
  void scheduleIdleStop(const InstalledPlugin& plugin) { supervisor_.scheduleIdleStop(plugin); }
  static RefreshTiming refreshTiming(std::int64_t every, std::optional<double> last, double now,
                                     const kit::PowerParams& power, int failures) {
    return PluginSupervisor::refreshTiming(every, last, now, power, failures);
  }
  void startRefreshing() { supervisor_.startRefreshing(); }
  void refresh(const InstalledPlugin& plugin, const std::string& reason, RefreshCompletion completion) {
    supervisor_.refresh(plugin, reason, std::move(completion));
  }
  void refreshNow(const std::string& id, RefreshCompletion completion) {
    supervisor_.refreshNow(id, std::move(completion));
  }
  std::optional<double> lastRefreshed(const std::string& id) const { return supervisor_.lastRefreshed(id); }
  kit::PowerParams power() const { return supervisor_.power(); }
  kit::PowerParams currentPower() const { return supervisor_.power(); }
  void setPower(const kit::PowerParams& power) { supervisor_.setPower(power); }
  void monitorPower(platform::PowerSources sources = {},
                    std::chrono::steady_clock::duration pollInterval = std::chrono::seconds(30)) {
    supervisor_.monitorPower(std::move(sources), pollInterval);
  }
  bool debugNotify(const std::string& id, std::string_view method, const boost::json::value& params) {
    return supervisor_.debugNotify(id, method, params);
  }

  // ---- Routing and queries (host/PluginQueries.hpp).
  static std::vector<std::string> tokens(std::string_view text) { return PluginQueries::tokens(text); }
  static SplitWords split(const std::vector<std::string>& words) { return PluginQueries::split(words); }
  static std::string halfwidthKeywords(std::string_view text, const std::set<std::string>& modifiers) {
    return PluginQueries::halfwidthKeywords(text, modifiers);
  }
  static std::optional<Routed> route(std::string_view text, const std::set<std::string>& modifiers) {
    return PluginQueries::route(text, modifiers);
  }
  std::vector<Routed> autoRouted(std::string_view text) const { return queries_.autoRouted(text); }
  std::shared_ptr<PluginQueryHandle> query(const Routed& routed, std::int64_t limit, QueryCallback partial,
                                           QueryCallback completion) {
    return queries_.query(routed, limit, std::move(partial), std::move(completion));
  }
  static std::vector<kit::ResultItem> filter(const std::vector<kit::ResultItem>& results, std::string_view filter) {
    return PluginQueries::filter(results, filter);
  }
  std::vector<kit::ResultItem> shown(const std::vector<kit::ResultItem>& results, const InstalledPlugin& plugin,
                                     const Routed& routed) const {
    return queries_.shown(results, plugin, routed);
  }
  static std::vector<kit::ResultItem> answersAddressed(std::vector<kit::ResultItem> results,
                                                       const std::string& pluginId) {
    return PluginQueries::answersAddressed(std::move(results), pluginId);
  }

  // ---- File feeds, watching, copies and file requests (host/PluginFeeds.hpp).
  void send(const Delivery& delivery, const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process) {
    feeds_.send(delivery, plugin, process);
  }
  void flushOutboxes() { feeds_.flushOutboxes(); }
  void diskChanged(const DiskEvent& event) { feeds_.diskChanged(event); }
  std::vector<kit::FileChange> visible(const std::vector<kit::FileChange>& changes,
                                       const PluginManifest& manifest) const {
    return feeds_.visible(changes, manifest);
  }
  void indexChanged(const std::string& reason) { feeds_.indexChanged(reason); }
  std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> runningIndexers() const {
    return feeds_.runningIndexers();
  }
  void startIndexers(const std::string& watching, const std::optional<std::vector<std::string>>& excluding,
                     std::optional<double> latency) {
    feeds_.startIndexers(watching, excluding, latency);
  }
  void stopWatching() { feeds_.stopWatching(); }
  std::shared_ptr<PluginFileWatcher> fileWatcher() const { return feeds_.fileWatcher(); }
  static std::optional<std::string> copiesFolder(const InstalledPlugin& plugin) {
    return PluginFeeds::copiesFolder(plugin);
  }
  kit::HostCopyResult copy(const std::vector<std::string>& paths, const InstalledPlugin& plugin) {
    return feeds_.copy(paths, plugin);
  }
  void watchCopiedFiles() { feeds_.watchCopiedFiles(); }
  void copiedFileChanged(const DiskEvent& event, const std::string& folder) { feeds_.copiedFileChanged(event, folder); }
  kit::HostFilesResult hostFiles(const kit::Params& params, const PluginManifest& manifest) {
    return feeds_.hostFiles(params, manifest);
  }
  void hostText(const kit::Params& params, const PluginManifest& manifest, TextReply reply) {
    feeds_.hostText(params, manifest, std::move(reply));
  }

  // ---- Items and sharing (host/PluginItems.hpp).
  const std::shared_ptr<ItemRegistry>& itemRegistry() const { return items_.itemRegistry(); }
  std::optional<ShownItem> item(const std::string& address) const { return items_.item(address); }
  std::optional<ShownItem> answer(const kit::ResultItem& result) const { return items_.answer(result); }
  std::optional<Source> source(const std::string& address) const { return items_.source(address); }
  std::vector<std::string> items(const std::string& matching, std::int64_t limit) const {
    return items_.items(matching, limit);
  }
  std::size_t itemCount(const std::string& provider) const { return items_.itemCount(provider); }
  bool isPersonal(const std::string& address) const { return items_.isPersonal(address); }
  bool isProviderRunning(const std::string& ofItem) const { return items_.isProviderRunning(ofItem); }
  void text(const std::string& ofItem, std::int64_t maxBytes, TextCompletion completion) {
    items_.text(ofItem, maxBytes, std::move(completion));
  }
  void preview(const std::string& ofItem, PreviewCompletion completion) {
    items_.preview(ofItem, std::move(completion));
  }
  void openItem(const std::string& address, OpenCompletion completion) {
    items_.openItem(address, std::move(completion));
  }
  std::vector<Sharing> sharings(const std::optional<std::string>& provider,
                                const std::optional<std::string>& consumer) const {
    return items_.sharings(provider, consumer);
  }
  void setSharing(const std::string& provider, const std::string& consumer, bool allowed) {
    items_.setSharing(provider, consumer, allowed);
  }
  void itemsChanged(const kit::ItemsChangedParams& params, const PluginManifest& provider) {
    items_.itemsChanged(params, provider);
  }
  void itemsGone(const std::string& provider) override { items_.itemsGone(provider); }
  bool canRead(const std::string& address, const PluginManifest& reader) const {
    return items_.canRead(address, reader);
  }
  bool canRead(const std::string& address, const std::string& readerId) const {
    return items_.canRead(address, readerId);
  }
  std::vector<kit::HostFile> readableItems(const PluginManifest& reader) const { return items_.readableItems(reader); }
  void itemText(const std::string& address, const PluginManifest& reader, std::optional<std::int64_t> maxBytes,
                TextReply reply) {
    items_.itemText(address, reader, maxBytes, std::move(reply));
  }

  // ---- Actions, commands, panels and launched programs
  // (host/PluginActions.hpp).
  static bool applies(const PluginManifest::Action& action, const Selection& selection) {
    return PluginActions::applies(action, selection);
  }
  std::vector<AvailableAction> actions(const Selection& selection) const { return actions_.actions(selection); }
  std::optional<AvailableAction> action(const std::string& modifier) const { return actions_.action(modifier); }
  std::shared_ptr<PluginQueryHandle> runAction(const AvailableAction& action, const std::vector<std::string>& paths,
                                               const std::optional<std::string>& input, ActionUI ui) {
    return actions_.runAction(action, paths, input, std::move(ui));
  }
  std::vector<std::string> granted(const std::string& id) const { return actions_.granted(id); }
  void runCommand(const std::string& command, const std::string& id, CommandCompletion completion) {
    actions_.runCommand(command, id, std::move(completion));
  }
  Panel panel(const std::string& id) const { return actions_.panel(id); }
  void showingPanel(const std::string& id) { actions_.showingPanel(id); }
  void endLaunched(const std::string& id) { actions_.endLaunched(id); }
  std::vector<PluginLaunches::Launchable> launchables(const std::string& id) const { return actions_.launchables(id); }
  bool mayLaunchIn(const std::string& id, const std::string& folder) const { return actions_.mayLaunchIn(id, folder); }

  // ---- Installing, uninstalling and updates (Packaging/PluginInstaller.hpp
  // and Packaging/PluginUpdates.hpp say what they do). From the caller's
  // thread, never from the state queue.
  InstallCandidate inspect(const std::string& source) { return installer_.inspect(source); }
  void discard(const InstallCandidate& candidate) { installer_.discard(candidate); }
  InstalledPlugin install(const InstallCandidate& candidate) { return installer_.install(candidate); }
  void uninstall(const std::string& id) { installer_.uninstall(id); }
  // Offers, the catalog and checked downloads; they tell onUpdatesChange.
  PluginUpdates& updates() { return updates_; }

  // ---- InstallHost; directory, hostVersion, language, stop, reload and
  // itemsGone above serve it as well.
  void log(const std::string& line) override { core_.writeLog(line); }
  std::vector<InstalledPlugin> installed() override { return *plugins(); }
  void updateInstalled(const std::string& id) override { updates_.updateInstalled(id); }
  void forgetInState(const std::string& id) override { registry_.forgetInState(id); }
  void removeStoredItems(const std::string& id) override { items_.itemRegistry()->remove(id); }
  void removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys) override {
    registry_.removeSecrets(id, secretKeys);
  }
  void itemsChanged(const std::string& id) override {
    if (onItemsChange) onItemsChange(id);
  }

 private:
  PluginHost(std::string directory, std::optional<BuiltInFolders> builtIn, std::shared_ptr<PluginFileAccess> files,
             std::shared_ptr<platform::security::SecretStore> secrets, std::string hostVersion, std::string language,
             Log log);

  HostCore core_;
  const HostServices services_{registry_, supervisor_, queries_, feeds_, items_, actions_};
  PluginRegistry registry_{core_, services_};
  PluginSupervisor supervisor_{core_, services_};
  PluginQueries queries_{core_, services_};
  PluginFeeds feeds_{core_, services_};
  PluginItems items_{core_, services_};
  PluginActions actions_{core_, services_};

  // The install path and the updates, over this host (self-locking).
  PluginInstaller installer_{*this};
  PluginUpdates updates_{*this, installer_};
};

}  // namespace sorvenix::host
