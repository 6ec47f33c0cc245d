// PluginHost: the one object through which a program hosts plug-ins. It owns
// the plug-ins folder, the list of installed and built-in plug-ins, the
// persisted host state (HostState.hpp), the running plug-in processes and the
// callbacks through which the hosting program learns of changes.
//
// Made only by create(), held by shared_ptr. Creation removes the folder's
// ".incoming", wraps the file access's exclusion test with the private-folder
// rule and runs the reload pass; it starts no process and arms no timer.
// Destroying the host releases its members only: it neither stops plug-ins
// nor saves anything (item changes still waiting for their delayed save are
// lost); owners call stopAll() before they let go.
//
// Threads:
//   - The plug-in state (the installed list, the host state, the tables of
//     running and starting plug-ins, the refresh tables) lives on the serial
//     state queue "sorvenix.plugins". Operations enter it with synchronous
//     hops; they must not be called from work already running on it (the
//     process stops with a message), and they never call a caller's
//     callback (log, trace, progress, panel, completions, bodies) while on
//     it: log lines made there are buffered and written after leaving.
//   - The installed list is an immutable snapshot swapped whole; plugins()
//     hands out the snapshot without copying a manifest.
//   - The tunables and callbacks are plain members, set by the owner right
//     after creation and before the host is used, then only read.
//   - The log callback and the other callbacks run on whatever thread the
//     event arises on; the owner handles its own thread needs.
//   - Work that refers back to the host holds it weakly and does nothing
//     once the host is gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Security/Secrets/SecretStore.hpp"
#include "Platform/Bus/Power/PowerMonitor.hpp"
#include "SorvenixCore/support/Debouncer.hpp"
#include "plugin-host/ActionRecords.hpp"
#include "plugin-host/FileAccessSeams.hpp"
#include "plugin-host/HostState.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/ItemRegistry.hpp"
#include "plugin-host/Outbox.hpp"
#include "plugin-host/PluginFileWatcher.hpp"
#include "plugin-host/PluginFileAccess.hpp"
#include "plugin-host/PluginLaunches.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-host/Packaging/InstallHost.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"
#include "plugin-host/PluginQueryHandle.hpp"
#include "plugin-host/Sharing.hpp"
#include "plugin-host/ShownItem.hpp"
#include "plugin-kit/Outcome.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

class PluginHost : public std::enable_shared_from_this<PluginHost>, public InstallHost {
 public:
  // 1 GiB. A sanitizer build leaves memory unbounded: its plug-ins reserve
  // terabytes of shadow memory, which the per-process limit of a machine
  // without delegated control groups counts as theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  static constexpr std::int64_t defaultMaxPluginMemory = 0;
#else
  static constexpr std::int64_t defaultMaxPluginMemory = std::int64_t{1} << 30;
#endif

  using State = HostState;
  using Log = std::function<void(const std::string& line)>;
  using PluginList = std::shared_ptr<const std::vector<InstalledPlugin>>;
  using SettingValues = std::map<std::string, std::string>;
  using ShownItem = host::ShownItem;
  using Sharing = host::Sharing;

  // The built-in plug-ins: the folder of their bundles and the folder of
  // their executables.
  struct BuiltInFolders {
    std::string bundles;
    std::string executables;
  };

  // `directory`: the plug-ins folder (bundles, state.json, Items,
  // .incoming). `builtIn`: absent for no built-in plug-ins. `language`: the
  // host's language for translations and "initialize". `log`: where the
  // host writes its lines (null: nowhere). Never fails: a damaged
  // state.json leaves the empty state, and is moved aside and logged (see
  // readState); bad bundles are logged and skipped.
  static std::shared_ptr<PluginHost> create(std::string directory, std::optional<BuiltInFolders> builtIn,
                                            std::shared_ptr<PluginFileAccess> files,
                                            std::shared_ptr<platform::security::SecretStore> secrets,
                                            std::string hostVersion, std::string language, Log log);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  std::string directory() const override { return directory_; }
  const std::optional<BuiltInFolders>& builtIn() const { return builtIn_; }
  const std::shared_ptr<PluginFileAccess>& files() const { return files_; }
  const std::shared_ptr<platform::security::SecretStore>& secrets() const { return secrets_; }
  std::string hostVersion() const override { return hostVersion_; }
  std::string language() const override { return language_; }

  // ---- Tunables and callbacks (set before use).
  double idleTimeout = 120;          // seconds idle before a plug-in is stopped
  double commandTimeout = 120;       // seconds
  std::int64_t maxBufferedChanges = 20'000;
  std::int64_t maxCachedQueries = 64;
  std::int64_t maxLaunchedPerPlugin = 4;  // programs at once; read, like the three below, at the first start
  bool validatesResults = true;
  double restartInterval = 60;       // seconds between restarts of a stopped indexer
  double settingsRefreshDelay = 2;   // seconds from the last settings change to its refresh
  std::function<void(const std::string& id, const kit::ProgressParams&)> onProgress;
  std::function<void(const std::string& id)> onPanelChange;
  std::function<void(const std::string& id, const std::string& line)> trace;
  std::function<void(const std::string& id)> onItemsChange;
  std::function<void()> onUpdatesChange;
  // The MCP server offered to the programs plug-ins launch; a description
  // made for one launch (handle, plug-in id) takes its place when it gives
  // one. Both absent: no MCP server is offered.
  std::optional<kit::MCPServerSpec> sorvenixMCP;
  PluginLaunches::MCPForLaunch sorvenixMCPForLaunch;
  // Told the handle of each launched program that ended, on its exit queue.
  std::function<void(std::int64_t handle)> launchEnded;

  // ---- The installed list (reload pass: PluginHostReload.cpp).

  // The installed and built-in plug-ins: built-in ones first, each group
  // in bundles() order.
  PluginList plugins() const;

  // The first installed plug-in with `id`; nullopt when there is none.
  std::optional<InstalledPlugin> plugin(const std::string& id) const;

  // Rebuilds the list from disk and state.json, then stops every running
  // plug-in whose bundle is gone or whose executable changed, logging
  // "plugin <id> changed on disk: stopping the running one".
  void reload();

  // The plug-in bundles in `folder`: entries whose extension is exactly
  // "sorvenixplugin", hidden ones too, sorted by full path; empty when the
  // folder cannot be listed.
  static std::vector<std::string> bundles(const std::string& folder);

  // "<inode> <size> <seconds>.<nanoseconds>" of the file `path` names
  // (links followed), or "missing"; changes when the file is replaced or
  // rewritten.
  static std::string identity(const std::string& path);

  // Whether `path` is one of `folders` or lies below one ("/" covers all),
  // by plain string comparison.
  static bool isPrivate(const std::vector<std::string>& folders, const std::string& path);

  // ---- Keywords, switches, settings (PluginHostSettings.cpp).

  // The keywords that route queries: the query keyword of every enabled
  // plug-in, the chosen one where the user chose one.
  std::set<std::string> modifiers() const;

  // Not empty, a letter first, at most 20 characters, letters and digits
  // only (characters as the user sees them, letters and digits of any script).
  static bool isKeyword(const std::string& text);

  // Gives plug-in `id` the keyword `keyword` (absent or empty: back to the
  // one its manifest declares), saves, and reloads. Throws
  // PluginError::invalid when the plug-in has no keyword, the word is no
  // keyword or it is already in use; nothing changes then.
  void setKeyword(const std::optional<std::string>& keyword, const std::string& id);

  // Switches plug-in `id` on or off. Switching on a plug-in that is not
  // installed or does not fit the host changes nothing; switching off
  // stops it and is recorded even for an id that is not installed.
  void setEnabled(const std::string& id, bool enabled);

  // The stored values of `id`'s settings, secret values from the secret
  // store laid over them (a secret without a stored value is left out); no
  // defaults.
  SettingValues settings(const std::string& id) const;

  // The settings of `id` whose type is "secret", in manifest order.
  std::vector<PluginManifest::Setting> secretSettings(const std::string& id) const;

  // Stores `values` as `id`'s settings: secret ones in the secret store (an
  // empty value deletes), the rest replace the state's entry. A running
  // plug-in gets "settings.changed"; an enabled one with a refresh section
  // is refreshed settingsRefreshDelay seconds after the last change.
  void setSettings(const SettingValues& values, const std::string& id);

  // The required settings of `id` whose value (stored, else the default) is
  // empty, in manifest order.
  std::vector<PluginManifest::Setting> missingSettings(const std::string& id) const;

  // A copy of the host state (read on the state queue).
  State state() const;

  // ---- Plug-in processes (PluginHostStart.cpp, PluginHostStop.cpp).

  using RunningBody = std::function<void(std::shared_ptr<PluginProcess> process)>;

  // Seconds a plug-in has to answer "initialize".
  double initializeTimeout = 10;
  // Bounds on each plug-in that is not built in, together with everything
  // it starts (0: none; read at each start): processes and threads, and
  // bytes of memory (ProcessBounds.hpp).
  std::int64_t maxPluginProcesses = 256;
  std::int64_t maxPluginMemory = defaultMaxPluginMemory;
  // The sandbox launcher that plug-ins not built in start through; by
  // default sorvenix-sandbox beside the running program.
  std::string sandboxLauncher;

  // Whether a live process serves `id`.
  bool isRunning(const std::string& id) const;

  // Calls `body` with the plug-in's live process, starting one first when
  // needed: on the caller's thread when one runs, else on the start thread
  // once the start under way ends, with null when it failed. One start per
  // plug-in at a time; later callers wait for it, in the order they asked.
  void withRunning(const InstalledPlugin& plugin, RunningBody body);

  // Ends `id`'s launched programs and action runs (endLaunched), stops its
  // process when one runs ("shutdown", then SIGKILL 2 s after it ends
  // unless exited) and clears its panel; forgets it at once.
  void stop(const std::string& id);

  // Saves the item registry, then stops every running plug-in as stop() does,
  // except that the table keeps each until it exits. With
  // `wait` > 0 waits up to that many seconds for all of them to exit and
  // tells whether they did; with 0 returns at once (true).
  bool stopAll(double wait = 0);

  // Arms one idle check `idleTimeout` seconds from now: unless used
  // meanwhile or running an action then, the plug-in is stopped. Indexers
  // and item providers are never stopped as idle.
  void scheduleIdleStop(const InstalledPlugin& plugin);

  // ---- Refresh (PluginHostRefresh.cpp).

  using RefreshCompletion = std::function<void(std::optional<kit::RPCError> error)>;

  // When the next timed refresh falls and with what reason.
  struct RefreshTiming {
    double delay = 0;   // seconds from now
    double leeway = 1;  // seconds the timer may fire late
    std::string reason; // "start" without a last refresh, else "schedule"
    friend bool operator==(const RefreshTiming&, const RefreshTiming&) = default;
  };
  // `every`: the manifest's seconds; `last`: the last successful refresh
  // (seconds since 1970); `now` likewise; `failures`: refreshes failed in a
  // row since it, which push the delay out to 60, 120, 240 ... seconds, at
  // most the interval.
  static RefreshTiming refreshTiming(std::int64_t every, std::optional<double> last, double now,
                                     const kit::PowerParams& power, int failures);

  // Arms the refresh timer of every enabled plug-in with a refresh section
  // and disarms those of plug-ins switched off.
  void startRefreshing();

  // Asks the plug-in to refresh ("refresh", 120 s), starting it when
  // needed; `completion` (may be null) gets the error or nothing.
  void refresh(const InstalledPlugin& plugin, const std::string& reason, RefreshCompletion completion);

  // The refresh a user asks for: only for an enabled plug-in that refreshes.
  void refreshNow(const std::string& id, RefreshCompletion completion);

  // The last successful refresh of `id`, seconds since 1970.
  std::optional<double> lastRefreshed(const std::string& id) const;

  // The power state told to plug-ins.
  kit::PowerParams power() const;

  // ---- Routing a typed line to a plug-in (PluginHostRouting.cpp).

  // One query routed to one plug-in.
  struct Routed {
    std::string modifier;  // the plug-in's keyword, lower-case, without the colon
    std::string text;      // what the plug-in is asked; may be empty
    std::string filter;    // the file-filter words as typed, joined by single spaces
    bool isAuto = false;   // reached the plug-in through its automatic triggers
    friend bool operator==(const Routed&, const Routed&) = default;
  };

  // A line's words told apart: those the plug-in is asked and those that
  // filter its file results, each joined by single spaces.
  struct SplitWords {
    std::string text;
    std::string filter;
    friend bool operator==(const SplitWords&, const SplitWords&) = default;
  };

  // The words of a line, cut at white space (Unicode White_Space) outside
  // double quotes; quotes stay in their words, an unclosed one runs to the
  // end; no empty words. Characters are grapheme clusters.
  static std::vector<std::string> tokens(std::string_view text);

  // Filter words: those starting with "!", holding one of "*?/|", or
  // starting with a reserved query modifier and ":" (any case); kept as
  // typed. Every other word, and every word starting with a double quote,
  // is a text word, with its double quotes removed.
  static SplitWords split(const std::vector<std::string>& words);

  // The line with full-width query syntax mapped to ASCII
  // (core::Query::halfwidthSyntax), and the full-width colon after a
  // non-ASCII keyword of `modifiers` (case ignored) that starts the line or
  // follows white space mapped to ":".
  static std::string halfwidthKeywords(std::string_view text, const std::set<std::string>& modifiers);

  // The plug-in query that a line addresses by the first word, anywhere in
  // it, that starts with a keyword of `modifiers` and ":" (any case): the
  // rest of that word (quotes removed) and the text words around it are
  // asked, the filter words filter. Absent when no word does.
  static std::optional<Routed> route(std::string_view text, const std::set<std::string>& modifiers);

  // For a line without a keyword of an enabled plug-in and with some text:
  // one query (isAuto) per enabled plug-in that answers automatically, has
  // all its required settings and, when it lists triggers, finds one in the
  // line (case, accents and width ignored); in installed order.
  std::vector<Routed> autoRouted(std::string_view text) const;

  // ---- Queries to plug-ins (PluginHostQuery.cpp, PluginHostShaping.cpp,
  // PluginResultFilter.cpp).

  using QueryCallback = std::function<void(const PluginQueryOutcome& outcome)>;

  // Asks the enabled plug-in with the routed keyword; returns at once.
  // A fresh cached answer to the same limit, isAuto and text is served
  // without the plug-in; otherwise the plug-in is started when needed and
  // asked ("query", its manifest's timeoutMs, else 1.5 s). `partial` (may
  // be null) gets results the plug-in reports before its answer;
  // `completion` runs at most once, after them, with the shaped answer or
  // the failure: -32601 when no enabled plug-in has the keyword, -32008
  // while required settings are missing, closed when the start failed,
  // timedOut, or the plug-in's own error. Callbacks run on the plug-in's
  // connection queue, or on a global queue (cache hits, early failures).
  // Once the handle is cancelled, neither callback runs again (an early
  // failure already on its way excepted).
  std::shared_ptr<PluginQueryHandle> query(const Routed& routed, std::int64_t limit, QueryCallback partial,
                                           QueryCallback completion);

  // The results whose paths match `filter` as a file search would match
  // them (names, extensions, kinds from lstat, globs, path terms,
  // negations), in order; all of them when the filter parses to nothing.
  static std::vector<kit::ResultItem> filter(const std::vector<kit::ResultItem>& results, std::string_view filter);

  // The results of `plugin` that may be shown: its own items, others'
  // items only when shared with it, its own answers of kinds it provides,
  // and, when validatesResults, files that exist within its roots (each
  // with its real location); what is dropped is logged in one line. A
  // routed filter keeps only the file results that match it.
  std::vector<kit::ResultItem> shown(const std::vector<kit::ResultItem>& results, const InstalledPlugin& plugin,
                                     const Routed& routed) const;

  // The results with the plug-in's own answers ("answer:" + id) given
  // their full address, "answer://" + pluginId + "/" + encoded id.
  static std::vector<kit::ResultItem> answersAddressed(std::vector<kit::ResultItem> results,
                                                       const std::string& pluginId);

  // The clock of the answer cache; null: the steady clock. Tests move it.
  std::function<std::chrono::steady_clock::time_point()> cacheClock;

  // ---- File feeds (PluginHostFeeds.cpp, PluginHostPower.cpp,
  // PluginHostWatching.cpp, PluginHostCopy.cpp).
  //
  // Queue order: a watcher's queue, then the deliveries queue, then the
  // state queue, never the reverse. So none of these may be called from the
  // state queue, and only diskChanged and copiedFileChanged run on a
  // watcher's queue (their watchers call them).

  using Outbox = host::Outbox;
  using Delivery = host::Delivery;

  // Merges `delivery` into the plug-in's outbox and, unless the plug-in is
  // an indexer paused on battery ("whenOnBattery": "pause"), delivers the
  // outbox to `process` at once. Waits for the deliveries queue.
  void send(const Delivery& delivery, const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process);

  // Delivers the outboxes held for running indexers that are no longer
  // paused. The caller runs it on the deliveries queue (setPower does).
  void flushOutboxes();

  // The plug-in file watcher's events, to every enabled indexer: the changes
  // it may see, or a resync "overflow" for a lost track. An indexer that is
  // not running loses the delivery and is started again, at most once per
  // restartInterval.
  void diskChanged(const DiskEvent& event);

  // The changes a plug-in with `manifest` may see: within its roots, of its
  // kinds, not excluded (removals pass the exclusion); a removed folder that
  // holds some of its roots becomes the removal of each of those roots.
  std::vector<kit::FileChange> visible(const std::vector<kit::FileChange>& changes,
                                       const PluginManifest& manifest) const;

  // A resync with `reason` to every running indexer.
  void indexChanged(const std::string& reason);

  // The enabled indexers with a live process, in installed order.
  std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> runningIndexers() const;

  // The power state (the same as power()).
  kit::PowerParams currentPower() const { return power(); }

  // Stores a new power state and applies it, when it differs from the
  // current one: the watcher's latency (5 s saving energy, else 1 s),
  // "power.changed" to plug-ins that declared it, held outboxes delivered
  // when leaving battery, refresh timers re-armed.
  void setPower(const kit::PowerParams& power);

  // Takes onBattery from the machine now and whenever it changes.
  // `sources` and `pollInterval`: where and how often to read it without a
  // bus (tests point it at a fake tree).
  void monitorPower(platform::PowerSources sources = {},
                    std::chrono::steady_clock::duration pollInterval = std::chrono::seconds(30));

  // Starts item providers, copied-file watchers, refresh timers, and, when
  // there are enabled indexers, the one plug-in file watcher over `watching`
  // (`excluding` absent: the home folder's defaults; `latency` absent: by
  // power state) and the indexers. A watcher already there is kept.
  void startIndexers(const std::string& watching, const std::optional<std::vector<std::string>>& excluding,
                     std::optional<double> latency);

  // Stops the plug-in file watcher, the copied-file watchers and the
  // refresh timers. Processes keep running.
  void stopWatching();

  // ---- Copied files (PluginHostCopy.cpp).

  // Where a plug-in's copies go: for a built-in plug-in the private
  // temporary folder + "Sorvenix Plugin Copies/<id>" (nullopt when that
  // folder is refused as unsafe), else its executable's folder + ".copies".
  static std::optional<std::string> copiesFolder(const InstalledPlugin& plugin);

  // "host.copy": checks every path against the manifest's access.files
  // (RPCError::denied naming the first that is not there; nothing touched),
  // replaces the plug-in's copies with fresh ones of the paths that are
  // regular files ("x.db", then "_x.db" for a second of the same name), and
  // answers them. Sources are opened without following a link, copies made
  // 0600 with O_EXCL; a copy that fails is RPCError::internalError. Calls of
  // one plug-in run one after the other. Any thread but the state queue.
  kit::HostCopyResult copy(const std::vector<std::string>& paths, const InstalledPlugin& plugin);

  // A 3-second watcher per folder that holds copied files of enabled
  // plug-ins, made where there is none yet.
  void watchCopiedFiles();

  // A copied-file watcher's event, as "files.changed" through the outbox to
  // each running plug-in whose copied files it concerns.
  void copiedFileChanged(const DiskEvent& event, const std::string& folder);

  // The plug-in file watcher while watching (for tests and the host's owner).
  std::shared_ptr<PluginFileWatcher> fileWatcher() const;
  // ---- Items and sharing (PluginHostItems.cpp, PluginHostItemRequests.cpp,
  // PluginHostSharing.cpp). None may be called on the state queue.
  //
  // "The enabled plug-in with id X" is the first installed plug-in, in
  // installed order, whose manifest id is X and which is enabled.

  // The item registry on the plug-ins folder's "Items"; made with the host
  // and kept for its whole life. It also fills sharedItems (apply, items,
  // sharings, item) unless a test replaces them.
  const std::shared_ptr<ItemRegistry>& itemRegistry() const { return registry_; }

  // The stored item an "item://" address names, when its provider is enabled
  // and still declares the item's kind; symbol absent.
  std::optional<ShownItem> item(const std::string& address) const;
  // The answer a plug-in result carries ("answer://" path), when its
  // provider is enabled and declares the answer's kind.
  std::optional<ShownItem> answer(const kit::ResultItem& result) const;

  // Who provides an address: the enabled plug-in and the id within it. An
  // item address needs item() to find it; an answer address only an enabled
  // plug-in of its id.
  struct Source {
    InstalledPlugin provider;
    std::string id;
  };
  std::optional<Source> source(const std::string& address) const;

  // The addresses of the stored items matching a typed line, best first, at
  // most `limit`; nothing for a line with file-filter words, without text,
  // or holding a plug-in keyword anywhere. Searches the enabled plug-ins that
  // provide at least one kind that is not answers only.
  std::vector<std::string> items(const std::string& matching, std::int64_t limit) const;

  // The provider's number of stored items.
  std::size_t itemCount(const std::string& provider) const;
  // The kind's "personal" flag of a stored item (true when unsaid); true for
  // everything item() does not find.
  bool isPersonal(const std::string& address) const;
  // Whether the provider of the address has a live process.
  bool isProviderRunning(const std::string& ofItem) const;

  // Item requests, forwarded to the providing plug-in (started when needed).
  // Each completion is called exactly once: synchronously, before the call
  // returns, with RPCError::invalidParams(address) when the address has no
  // source; otherwise later, on the provider connection's queue (or the
  // start thread when the start failed: RPCError::closed). It must not block.
  using TextCompletion = std::function<void(std::variant<kit::HostTextResult, kit::RPCError> outcome)>;
  using PreviewCompletion = std::function<void(std::variant<std::string, kit::RPCError> outcome)>;
  using OpenCompletion = std::function<void(std::optional<kit::RPCError> error)>;

  // The largest preview HTML accepted, in UTF-8 bytes.
  static constexpr std::size_t maxPreviewBytes = 524'288;

  // "items.text" (10 s): the text cut to at most maxBytes UTF-8 bytes at a
  // character boundary; truncated when the plug-in said so or it was cut.
  void text(const std::string& ofItem, std::int64_t maxBytes, TextCompletion completion);
  // "items.preview" (10 s): the HTML; over maxPreviewBytes it fails with
  // RPCError::methodNotFound("a preview this big").
  void preview(const std::string& ofItem, PreviewCompletion completion);
  // "items.open" (20 s).
  void openItem(const std::string& address, OpenCompletion completion);

  // Every pair of installed plug-ins (enabled or not) between which items
  // could be shared, grouped by provider in installed order, consumers in
  // installed order; only those of `provider` and `consumer` when given.
  std::vector<Sharing> sharings(const std::optional<std::string>& provider,
                                const std::optional<std::string>& consumer) const;
  // Records the user's decision for the pair (saved; the consumer's cached
  // answers dropped), logs it, and tells a running consumer: a resync
  // "items" when allowed, the removal of the provider's item folder when not.
  // Not from the deliveries queue either.
  void setSharing(const std::string& provider, const std::string& consumer, bool allowed);

  // ---- Plug-ins' access to files and shared items (PluginHostRoots.cpp,
  // PluginHostFileRequests.cpp, PluginHostSharedItems.cpp,
  // PluginHostFileSwitches.cpp). None may be called on the state queue.

  // The item registry, sharing and running actions as the file access
  // sees them, and where deliveries to indexer feeds go (FileAccessSeams.hpp).
  SharedItemSource sharedItems;
  FileDeliverySink deliverFiles;

  // The plug-in's effective read roots: none while its file access is
  // switched off, else the manifest's read roots followed by the user's
  // added folders (duplicates kept).
  std::vector<std::string> roots(const PluginManifest& manifest) const;
  // False while the user has switched `id`'s file access off.
  bool readsFiles(const std::string& id) const;
  // The folders the user added to `id`'s read roots, resolved.
  std::vector<std::string> addedFolders(const std::string& id) const;
  // Whether the user may add folders: the manifest reads some.
  static bool canAddFolders(const PluginManifest& manifest);
  // Whether the plug-in reads files at all: folders, or programs it launches.
  static bool hasFilesSource(const PluginManifest& manifest);

  // Switches `id`'s file access; saved and logged on every call. A running
  // indexer with read roots is told: a resync "files" when on, removals of
  // every root (as folders) when off.
  void setReadsFiles(const std::string& id, bool on);
  // Replaces the folders the user added to `id`'s roots (resolved, repeats
  // dropped; empty removes the entry). Ignored for a plug-in not installed or
  // without read roots. A running indexer that reads files gets resync "files".
  void setAddedFolders(const std::string& id, const std::vector<std::string>& folders);

  using TextReply = std::function<void(const kit::Outcome& outcome)>;
  // "host.files": one page of the files within the plug-in's roots and
  // kinds, its shared items after the last one. Throws kit::RPCError.
  kit::HostFilesResult hostFiles(const kit::Params& params, const PluginManifest& manifest);
  // "host.text": the text of a file within the roots and grants, or of a
  // shared item; answers through `reply` exactly once, maybe later on
  // another thread. Blocks while the text is extracted.
  void hostText(const kit::Params& params, const PluginManifest& manifest, TextReply reply);

  // A provider published items: the registry takes the declared ones and
  // running readers that may see them are told.
  void itemsChanged(const kit::ItemsChangedParams& params, const PluginManifest& provider);
  // A provider is gone: running readers allowed its items get the removal
  // of its item folder.
  void itemsGone(const std::string& provider);
  // Whether the reader may read the item at `address`.
  bool canRead(const std::string& address, const PluginManifest& reader) const;
  bool canRead(const std::string& address, const std::string& readerId) const;
  // The items shared with the reader, as files with item addresses.
  std::vector<kit::HostFile> readableItems(const PluginManifest& reader) const;
  // The text of a shared item from its provider ("items.text", 30 s),
  // starting the provider when needed; answers through `reply` once.
  void itemText(const std::string& address, const PluginManifest& reader, std::optional<std::int64_t> maxBytes,
                TextReply reply);

  // ---- Actions (PluginHostActions.cpp). None may be called on the state
  // queue.

  // One running action.
  struct RunState {
    std::string pluginId;
    ActionUI ui;
    // The paths sent, resolved (realpath, else standardised): what the
    // plug-in may read while the run lasts.
    std::set<std::string> paths;
    // The process the run was sent to; empty while its start is under way.
    std::weak_ptr<PluginProcess> process;
  };

  // Whether `action` applies to `selection`: files "none" always; "one"
  // exactly one entry, else at least one; folders only with `folders`; a
  // file's lower-cased extension ("" for none) must be among the
  // lower-cased `kinds` when it declares kinds.
  static bool applies(const PluginManifest::Action& action, const Selection& selection);

  // Every action of every enabled plug-in that applies, in installed order
  // and then manifest order.
  std::vector<AvailableAction> actions(const Selection& selection) const;

  // The first action of an enabled plug-in whose modifier is `modifier`
  // (compared exactly).
  std::optional<AvailableAction> action(const std::string& modifier) const;

  // Starts a run of `action` with `paths` (none are sent for files "none")
  // and `input`, starting the plug-in when needed; returns at once. The run
  // takes the next run id (from 1, never reused, also for a run that
  // fails). `ui.finished` is called exactly once: with nothing after the
  // plug-in's successful reply, its error reply unchanged,
  // RPCError::closed() when the plug-in cannot start, exits or is stopped.
  // The run goes to action.plugin as looked up: its enabled flag plays no
  // part here. cancel() on the handle sends "$/cancel" for the run, once
  // the request is sent.
  std::shared_ptr<PluginQueryHandle> runAction(const AvailableAction& action, const std::vector<std::string>& paths,
                                               const std::optional<std::string>& input, ActionUI ui);

  // The paths of the plug-in's running actions, in run order (a path given
  // to two runs twice).
  std::vector<std::string> granted(const std::string& id) const;

  // ---- Commands, panels and launched programs (PluginHostCommands.cpp).
  // None may be called on the state queue.

  // The plug-in's message, maybe none, or why the command failed.
  using CommandOutcome = std::variant<std::optional<std::string>, kit::RPCError>;
  using CommandCompletion = std::function<void(const CommandOutcome& outcome)>;

  // Runs the declared command `command` of plug-in `id` ("command.run",
  // commandTimeout), starting it when needed. `completion` runs exactly
  // once: at once on the calling thread with RPCError::invalidParams for a
  // plug-in not installed or switched off ("no enabled plugin " + id) or a
  // command it does not declare (id + " has no command " + command, ids
  // compared exactly), without starting anything; with RPCError::closed()
  // when the plug-in cannot start or exits; with the reply's error; else
  // with the reply's message (none when the result is no CommandRunResult).
  void runCommand(const std::string& command, const std::string& id, CommandCompletion completion);

  // What the plug-in last reported for its panel.
  struct Panel {
    std::optional<kit::StatusParams> status;
    std::optional<kit::ProgressParams> progress;
  };
  Panel panel(const std::string& id) const;

  // The plug-in's panel is on screen: an enabled plug-in with commands is
  // started when needed and its idle time counts from now. Returns at once.
  void showingPanel(const std::string& id);

  // Ends everything the plug-in has going: its launched programs are
  // stopped (1 s grace) and its action runs end with RPCError::closed().
  void endLaunched(const std::string& id);

  // Each program plug-in `id` declares with where it would start from now
  // (nothing when it or the program it requires is not found); empty for a
  // plug-in not installed.
  std::vector<PluginLaunches::Launchable> launchables(const std::string& id) const;

  // Whether the programs plug-in `id` launches may run in `folder` (a real
  // path): a folder its effective read roots allow (the file access's
  // exclusion test applies) outside the plug-ins' containers, the plug-ins
  // folder and the built-in bundles. False for a plug-in not installed.
  bool mayLaunchIn(const std::string& id, const std::string& folder) const;

  // ---- Installing, uninstalling and updates (PluginHostInstall.cpp;
  // Packaging/PluginInstaller.hpp and Packaging/PluginUpdates.hpp say what
  // they do). From the caller's thread, never from the state queue.

  InstallCandidate inspect(const std::string& source) { return installer_.inspect(source); }
  void discard(const InstallCandidate& candidate) { installer_.discard(candidate); }
  InstalledPlugin install(const InstallCandidate& candidate) { return installer_.install(candidate); }
  void uninstall(const std::string& id) { installer_.uninstall(id); }
  // Offers, the catalog and checked downloads; they tell onUpdatesChange.
  PluginUpdates& updates() { return updates_; }

  // ---- Debugging (PluginHostDebug.cpp).

  // Sends plug-in `id` the notification `method` with `params`, starting
  // the plug-in when it does not run, straight on its connection (past the
  // outbox and the battery rule); a file-feed method drops its cached
  // answers first. Blocks until the notification is written or the start
  // failed. False for an id that is not installed or a plug-in that cannot
  // start. Not on the state queue.
  bool debugNotify(const std::string& id, std::string_view method, const boost::json::value& params);

  // ---- InstallHost (PluginHostInstall.cpp); directory, hostVersion,
  // language, stop, reload and itemsGone above serve it as well.
  void log(const std::string& line) override { writeLog(line); }
  std::vector<InstalledPlugin> installed() override { return *plugins(); }
  void updateInstalled(const std::string& id) override { updates_.updateInstalled(id); }
  void forgetInState(const std::string& id) override;
  void removeStoredItems(const std::string& id) override;
  void removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys) override;
  void itemsChanged(const std::string& id) override;

 private:
  // The folders no plug-in may see, replaced whole by each reload pass and read
  // by the exclusion test on the threads of the file access's callers.
  struct PrivateFolders {
    std::mutex mutex;
    std::vector<std::string> folders;  // guarded by mutex

    std::vector<std::string> snapshot() {
      std::lock_guard guard(mutex);
      return folders;
    }
    void replace(std::vector<std::string> list) {
      std::lock_guard guard(mutex);
      folders = std::move(list);
    }
  };
  // What a reload pass hands to its caller, who acts on it off the queue.
  struct ReloadOutcome {
    std::vector<std::string> stops;  // ids of running plug-ins to stop
    std::vector<std::string> lines;  // log lines made during the pass
  };

  PluginHost(std::string directory, std::optional<BuiltInFolders> builtIn, std::shared_ptr<PluginFileAccess> files,
             std::shared_ptr<platform::security::SecretStore> secrets, std::string hostVersion, std::string language,
             Log log);

  void writeLog(const std::string& line) const;
  void writeLog(const std::vector<std::string>& lines) const;

  // ---- On the state queue.
  ReloadOutcome reloadPass();
  std::vector<InstalledPlugin> builtInPlugins(std::set<std::string>& taken, std::vector<std::string>& lines);
  bool replaceWithBuiltIn(const std::string& bundle, const std::string& id, std::vector<std::string>& lines);
  std::optional<std::string> useChosenKeyword(PluginManifest& manifest, std::set<std::string>& taken) const;
  void hidePrivateFolders(const std::vector<InstalledPlugin>& list);
  void forgetClearTextSecrets(const std::vector<InstalledPlugin>& list);
  void readState(std::vector<std::string>& lines);
  void saveState();
  void setInstalled(std::vector<InstalledPlugin> list);

  // Reload, then the stops, off the queue.
  void reloadAndStop();

  // The enabled plug-in with `id` (first in installed order).
  std::optional<InstalledPlugin> enabledPlugin(const std::string& id) const;
  // Fills sharedItems from the registry and the sharing state.
  void serveSharedItems();
  // Sends one item request to the provider of `address`; `reply` gets the
  // outcome (RPCError::invalidParams(address) at once without a source).
  void requestItem(const std::string& address, std::string_view method, std::optional<std::int64_t> maxBytes,
                   std::chrono::duration<double> timeout, std::function<void(const kit::Outcome&)> reply);

  // The live process of `id`, on the state queue.
  std::shared_ptr<PluginProcess> liveProcess(const std::string& id) const;
  // The values of `id`'s secret settings, for masking.
  std::vector<std::string> secretValues(const std::string& id) const;
  void dropCache(const std::string& id);
  // Clears the status and progress of `id` on the state queue; whether it
  // had either. Then tells onPanelChange, off the queue.
  void clearPanelAndTell(const std::string& id);
  // Stops `id` as stop() does. With `idleFor`, only when it was not used
  // for that long and runs no action, decided in the same hop that takes its
  // process, so no run can begin in between; whether it stopped.
  bool halt(const std::string& id, std::optional<std::chrono::steady_clock::duration> idleFor);
  // On the state queue: removes and returns the plug-in's runs (with
  // `process`, only those sent to it).
  std::vector<RunState> takeRuns(const std::string& id, const std::optional<std::weak_ptr<PluginProcess>>& process);
  // Stops the plug-in's programs, then ends `runs` with RPCError::closed().
  void endLaunched(const std::string& id, std::vector<RunState> runs);
  // Ends runs already taken from runs_ with RPCError::closed().
  static void closeRuns(std::vector<RunState>& runs);
  // Removes run `runId` and, when it was still there, tells its UI.
  void endRun(std::int64_t runId, const std::optional<kit::RPCError>& error);
  // On the state queue: run `runId` when it is `id`'s.
  std::optional<RunState> run(std::int64_t runId, const std::string& id) const;
  // Sends a run's "action.run" once its process is there.
  void sendRun(std::int64_t runId, const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process,
               const kit::ActionRunParams& params, const std::shared_ptr<PluginQueryHandle>& handle);
  // Installs "panel.update", "host.confirm" and the launched programs'
  // handlers on a new connection.
  void serveActions(const std::shared_ptr<PluginProcess>& process, const PluginManifest& manifest);
  void confirm(const kit::ConfirmParams& params, const std::string& id, kit::Reply reply);
  // The programs plug-ins launch, made on first use from the settings above.
  std::shared_ptr<PluginLaunches> launches() const;
  // `line` with the secrets of `id`'s latest process masked.
  std::string maskedFor(const std::string& id, std::string line) const;

  std::shared_ptr<PluginProcess> start(const InstalledPlugin& plugin);
  void startPath(const InstalledPlugin& plugin);
  std::optional<PluginProcess::Launch> launchOf(const InstalledPlugin& plugin, int executableFd);
  void serveHost(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin);
  // Installs "host.files", "host.text" and "items.changed" on a new connection.
  void serveFiles(kit::RPCConnection& connection, const InstalledPlugin& plugin);
  // Hands a delivery to deliverFiles, else to the plug-in's feed (send).
  void deliverFileFeed(const std::string& id, const std::shared_ptr<PluginProcess>& process, FileDelivery delivery);
  bool initialize(const std::shared_ptr<PluginProcess>& process, const InstalledPlugin& plugin);
  void forgetOnExit(const std::shared_ptr<PluginProcess>& process, const std::string& id);
  void indexerStarted(const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process);
  // On the deliveries queue: writes the outbox to the process.
  void deliver(const Outbox& outbox, const std::shared_ptr<PluginProcess>& process);
  // On the state queue: whether `plugin` is held back by the battery now.
  bool pausedNow(const InstalledPlugin& plugin) const;
  // On the state queue: the plug-in's read roots with the user's added
  // folders; none while its file access is off.
  std::vector<std::string> feedRoots(const PluginManifest& manifest) const;
  void scheduleRefresh(const InstalledPlugin& plugin);

  // ---- Queries (PluginHostQuery.cpp, PluginHostRouting.cpp).
  struct QueryAsk {
    InstalledPlugin plugin;
    Routed routed;
    std::int64_t limit = 0;
    std::shared_ptr<PluginQueryHandle> handle;
    QueryCallback partial;  // may be null
    QueryCallback completion;
  };
  // The enabled plug-in with the routed keyword. Throws kit::RPCError:
  // -32601 without one, -32008 while it misses required settings.
  InstalledPlugin pluginAnswering(const Routed& routed) const;
  static std::string cacheKey(std::int64_t limit, const Routed& routed);
  std::chrono::steady_clock::time_point cacheNow() const;
  void send(const QueryAsk& ask, const std::shared_ptr<PluginProcess>& process);
  PluginQueryOutcome outcome(const kit::Outcome& result, const QueryAsk& ask,
                             const std::shared_ptr<PluginProcess>& process);
  // On the state queue; `now` read off it from cacheNow().
  std::optional<std::vector<kit::ResultItem>> cachedAnswer(const QueryAsk& ask,
                                                           std::chrono::steady_clock::time_point now);
  void remember(std::vector<kit::ResultItem> items, const std::string& key, const std::string& id, double seconds,
                const std::shared_ptr<PluginProcess>& process, std::chrono::steady_clock::time_point now);
  // Installs "results.partial" on a new connection of plug-in `id`.
  void servePartials(kit::RPCConnection& connection, const std::string& id);

  // ---- Constants.
  const std::string directory_;
  const std::optional<BuiltInFolders> builtIn_;
  const std::shared_ptr<PluginFileAccess> files_;
  const std::shared_ptr<platform::security::SecretStore> secrets_;
  const std::string hostVersion_;
  const std::string language_;
  const Log log_;
  const std::shared_ptr<PrivateFolders> privateFolders_;
  const std::shared_ptr<ItemRegistry> registry_;
  mutable platform::SerialQueue queue_{"sorvenix.plugins"};
  platform::SerialQueue deliveries_{"sorvenix.plugins.deliveries"};

  // The installed list, written on the state queue, read anywhere.
  mutable std::mutex installedMutex_;
  PluginList installed_;  // guarded by installedMutex_; never null

  // ---- Confined to queue_.
  using Clock = std::chrono::steady_clock;
  // One answer kept for the seconds its plug-in allows: addressed, not
  // yet shaped.
  struct CachedAnswer {
    std::vector<kit::ResultItem> items;
    Clock::time_point expires;
  };
  using PartialSink = std::function<void(std::vector<kit::ResultItem> items)>;
  State state_;
  // A damaged state.json that could not be moved aside: saves would write
  // over what the user decided, so none is made until a reload reads a
  // usable file, or none, there again.
  bool stateSavesHeld_ = false;
  kit::PowerParams power_;
  std::map<std::string, std::shared_ptr<PluginProcess>> running_;
  std::map<std::string, std::vector<RunningBody>> starting_;
  std::map<std::string, Clock::time_point> lastUse_;
  std::map<std::string, Clock::time_point> lastStart_;
  std::map<std::string, std::string> startedFrom_;  // identity() of the executable at the last start
  std::map<std::string, kit::StatusParams> statuses_;
  std::map<std::string, kit::ProgressParams> progresses_;
  std::map<std::int64_t, RunState> runs_;
  std::int64_t nextRunId_ = 1;
  std::map<std::string, std::map<std::string, CachedAnswer>> cache_;   // plug-in id → cache key → answer
  std::map<std::string, std::map<std::int64_t, PartialSink>> partials_;  // plug-in id → request id → sink
  std::map<std::string, platform::TimerToken> refreshTimers_;
  std::set<std::string> refreshing_;
  std::map<std::string, int> refreshFailures_;
  std::map<std::string, std::shared_ptr<core::Debouncer>> settingsRefresh_;
  std::map<std::string, Outbox> outboxes_;
  std::shared_ptr<PluginFileWatcher> watcher_;
  std::map<std::string, std::shared_ptr<PluginFileWatcher>> copiedWatchers_;
  std::unique_ptr<platform::PowerMonitor> powerMonitor_;

  mutable std::once_flag launchesMade_;
  mutable std::shared_ptr<PluginLaunches> launches_;  // set once through launchesMade_

  // The masking of the latest process of each plug-in, for the lines of
  // its launched programs, which may outlive it.
  mutable std::mutex maskersMutex_;
  std::map<std::string, std::function<std::string(std::string)>> maskers_;  // guarded by maskersMutex_

  // One lock per plug-in that serialises its host.copy calls.
  std::mutex copyLocksMutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> copyLocks_;  // guarded by copyLocksMutex_

  // The install path and the updates, over this host (self-locking).
  PluginInstaller installer_{*this};
  PluginUpdates updates_{*this, installer_};
};

}  // namespace sorvenix::host
