// The feed to indexer plug-ins: outboxes, delivery, the battery pause, disk
// changes and what each plug-in may see of them.
#include <algorithm>
#include <set>
#include <utility>

#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

namespace Protocol = kit::PluginProtocol;
using kit::FileChange;

namespace {

// The most changes one "files.changed" carries.
constexpr std::size_t changesPerMessage = 1000;

// The character after the root must be a slash, so "/a" contains "/a/b" but not "/ab". A root that
// ends in a slash already brings that boundary with it.
bool contains(const std::string& root, const std::string& path) {
  if (root == "/" || root == path) return true;
  if (root.ends_with('/')) return path.starts_with(root);
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// Extensions compare in ASCII lower case (they are ASCII in practice; other
// bytes are left as they are).
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return text;
}

// The extension of the last path component, lower-cased; empty without one.
std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name is cut out first so that a dot in a folder's name doesn't count. "/v1.2/README" gives
  // an empty string, "a.tar.GZ" gives "gz", and ".profile" gives "profile".
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : lowered(name.substr(dot + 1));
}

}  // namespace

PluginFeeds::PluginFeeds(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

// Call on the state queue, as send() and flushOutboxes() do, so that the answer and the decision
// about the outbox belong to the same turn.
bool PluginFeeds::pausedNow(const InstalledPlugin& plugin) const {
  const auto& indexer = plugin.manifest.indexer;
  return core_.power.onBattery && indexer && indexer->whenOnBattery == "pause";
}

// Reads the saved state, so call it on the state queue. A plug-in listed in `filesOff` gets no
// roots at all, even if folders were added for it, and visible() then lets nothing through.
std::vector<std::string> PluginFeeds::feedRoots(const PluginManifest& manifest) const {
  if (core_.state.filesOff && core_.state.filesOff->contains(manifest.id)) return {};
  std::vector<std::string> roots = manifest.readRoots();
  if (core_.state.addedFolders) {
    if (const auto added = core_.state.addedFolders->find(manifest.id); added != core_.state.addedFolders->end())
      for (const std::string& folder : added->second) roots.push_back(PluginFileAccess::resolvePath(folder));
  }
  return roots;
}

void PluginFeeds::send(const Delivery& delivery, const InstalledPlugin& plugin,
                       const std::shared_ptr<PluginProcess>& process) {
  // `deliveries_` spans both taking the outbox and sending it, so two deliveries can't overtake
  // each other on the way to a plug-in. The state queue is entered inside it, and flushOutboxes()
  // keeps the same order; the reverse could deadlock.
  deliveries_.sync([&] {
    std::optional<PendingFeed> handed = core_.queue.sync([&]() -> std::optional<PendingFeed> {
      std::optional<PendingFeed>& box = core_.slot(plugin.id()).outbox;
      if (!box) box.emplace();
      // Merging comes before the battery check, so what a paused plug-in is owed gathers in the
      // outbox until deliverHeld(). Otherwise the outbox is emptied in the same turn and sent with
      // whatever had been waiting.
      box->merge(delivery, core_.options.maxBufferedChanges);
      if (pausedNow(plugin)) return std::nullopt;
      return std::exchange(box, std::nullopt);
    });
    if (handed) deliver(*handed, process);
  });
}

void PluginFeeds::deliver(const PendingFeed& outbox, const std::shared_ptr<PluginProcess>& process) {
  core_.queue.sync([&] {
    for (auto& [id, slot] : core_.slots) {
      // Matched by process and not by id, so a slot that has since moved on to a newer process
      // keeps its answers.
      if (slot.process == process) {
        slot.answers.clear();
        break;
      }
    }
  });
  kit::RPCConnection& connection = *process->connection();
  // An initial listing outranks a resync, and a resync outranks single changes; just one of the
  // three kinds is sent.
  if (outbox.initial) {
    connection.notify(Protocol::filesInitial, kit::NoParams{});
  } else if (outbox.resync) {
    // A plug-in that doesn't declare the resync capability is told to begin from an initial
    // listing instead.
    if (process->capabilities().contains(std::string(Protocol::PluginCapability::filesResync)))
      connection.notify(Protocol::filesResync, kit::ResyncParams{*outbox.resync});
    else
      connection.notify(Protocol::filesInitial, kit::NoParams{});
  } else {
    const std::vector<FileChange> pending = outbox.pending();
    // 2,500 changes go out as messages of 1,000, 1,000 and 500, in order.
    for (std::size_t at = 0; at < pending.size(); at += changesPerMessage) {
      const auto end = pending.begin() + static_cast<std::ptrdiff_t>(std::min(pending.size(), at + changesPerMessage));
      connection.notify(Protocol::filesChanged, kit::FilesChangedParams{std::vector<FileChange>(
                                                    pending.begin() + static_cast<std::ptrdiff_t>(at), end)});
    }
  }
}

std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> PluginFeeds::runningIndexers() const {
  const HostCore::PluginList list = core_.plugins();
  return core_.queue.sync([&] {
    std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> found;
    for (const InstalledPlugin& plugin : *list) {
      if (!plugin.enabled || !plugin.manifest.indexer) continue;
      if (auto process = core_.liveProcess(plugin.id())) found.emplace_back(plugin, std::move(process));
    }
    return found;
  });
}

// Sends what was held back, for instance once the battery pause is over. A plug-in that is still
// paused keeps its outbox.
void PluginFeeds::deliverHeld() {
  deliveries_.sync([&] { flushOutboxes(); });
}

// Call only inside `deliveries_`, as deliverHeld() does; otherwise a send() running at the same
// time could slip newer changes in front of these.
void PluginFeeds::flushOutboxes() {
  for (const auto& [plugin, process] : runningIndexers()) {
    std::optional<PendingFeed> taken = core_.queue.sync([&]() -> std::optional<PendingFeed> {
      if (pausedNow(plugin)) return std::nullopt;
      PluginSlot* slot = core_.findSlot(plugin.id());
      return slot ? std::exchange(slot->outbox, std::nullopt) : std::nullopt;
    });
    if (taken) deliver(*taken, process);
  }
}

// Indexers that aren't running are left out; indexerStarted() gives them a listing or a resync
// when they next start.
void PluginFeeds::indexChanged(const std::string& reason) {
  for (const auto& [plugin, process] : runningIndexers()) send(Delivery::resyncFor(reason), plugin, process);
}

void PluginFeeds::diskChanged(const DiskEvent& event) {
  std::vector<InstalledPlugin> indexers;
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (plugin.enabled && plugin.manifest.indexer) indexers.push_back(plugin);
  }
  for (const InstalledPlugin& plugin : indexers) {
    // The resync stands for events that carry no usable list of changes. It is replaced below when
    // the event does list them.
    Delivery delivery = Delivery::resyncFor("overflow");
    if (event.kind == DiskEvent::Kind::changes) {
      std::vector<FileChange> seen = visible(event.changes, plugin.manifest);
      // A change the plug-in may not see must not wake it either, so this comes before any start.
      if (seen.empty()) continue;
      delivery = Delivery::of(std::move(seen));
    }
    const auto process = core_.queue.sync([&] { return core_.liveProcess(plugin.id()); });
    if (process) {
      send(delivery, plugin, process);
      continue;
    }
    // Dropped: the start brings an initial listing or a resync, which
    // covers it.
    const bool restart = core_.queue.sync([&] {
      const PluginSlot* slot = core_.findSlot(plugin.id());
      // Limits how often disk activity can start a plug-in that keeps ending. With an interval of
      // 60, a start 20 seconds ago means this event starts nothing, and a later one may.
      return !slot || !slot->lastStart ||
             std::chrono::duration<double>(Clock::now() - *slot->lastStart).count() >= core_.options.restartInterval;
    });
    // The callback is empty because only the start is wanted; indexerStarted() sends the feed.
    if (restart) services_.supervisor.withRunning(plugin, [](std::shared_ptr<PluginProcess>) {});
  }
}

std::vector<FileChange> PluginFeeds::visible(const std::vector<FileChange>& changes,
                                             const PluginManifest& manifest) const {
  // Copied in one turn of the queue, so the whole list of changes is judged against the same
  // roots.
  const std::vector<std::string> roots = core_.queue.sync([&] { return feedRoots(manifest); });
  std::set<std::string> kinds;
  if (manifest.indexer) {
    for (const std::string& kind : manifest.indexer->kinds) kinds.insert(lowered(kind));
  }
  const auto inRoots = [&](const std::string& path) {
    return std::any_of(roots.begin(), roots.end(), [&](const std::string& root) { return contains(root, path); });
  };
  std::vector<FileChange> out;
  for (const FileChange& change : changes) {
    // Removed folders skip the kinds filter, since their names say nothing about the files that
    // were in them.
    if (change.change == FileChange::Kind::removed && change.folder == true) {
      if (inRoots(change.path)) {
        out.push_back(change);
        continue;
      }
      // When a folder above a root is removed, the root itself is reported. Removing "/a" with the
      // root "/a/b" yields "/a/b", so the plug-in learns its files are gone without being shown a
      // path outside its roots.
      for (const std::string& root : roots) {
        if (contains(change.path, root) && root != change.path)
          out.push_back(FileChange{root, FileChange::Kind::removed, true});
      }
      continue;
    }
    // An empty set means no filter. With kinds set, a file without an extension is dropped unless
    // the empty string is among them.
    if (!kinds.empty() && !kinds.contains(extensionOf(change.path))) continue;
    if (!inRoots(change.path)) continue;
    // Removals pass even for excluded paths, so a plug-in can still drop a file it had listed
    // earlier.
    if (change.change != FileChange::Kind::removed && core_.files->isExcluded(change.path)) continue;
    out.push_back(change);
  }
  return out;
}

void PluginFeeds::indexerStarted(const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process) {
  // `insert` reports whether the id is new, so testing and marking are one step. The mark is
  // saved, which makes later starts, even after the host itself restarts, get a resync instead of
  // an initial listing.
  const bool first = core_.queue.sync([&] {
    if (!core_.state.initialized) core_.state.initialized.emplace();
    if (!core_.state.initialized->insert(plugin.id()).second) return false;
    core_.saveState();
    return true;
  });
  send(first ? Delivery::initialListing() : Delivery::resyncFor("start"), plugin, process);
}

}  // namespace sorvenix::host
