// The plug-ins' "host.files" and "host.text" requests and the
// way file-feed deliveries leave the host.
#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Localization/Localized.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-host/host/PluginItems.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginFeeds.hpp"
#include "plugin-kit/protocol/ItemAddress.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {

namespace {

// The upper end of the clamp in hostFiles(), whatever limit the plug-in asks for.
constexpr std::int64_t maxPageLimit = 10'000;
constexpr std::size_t fileChangesPerMessage = 1'000;

// Missing parameters and ones that don't decode both give nullopt, so callers have one case to
// refuse. Exceptions other than RPCError pass through.
template <class P>
std::optional<P> decoded(const kit::Params& params) {
  if (!params) return std::nullopt;
  try {
    return kit::decode<P>(*params);
  } catch (const kit::RPCError&) {
    return std::nullopt;
  }
}

}  // namespace

void PluginFeeds::serveFiles(kit::RPCConnection& connection, const InstalledPlugin& plugin) {
  const std::weak_ptr<const void> weak = core_.alive;
  // The handlers outlive the `plugin` argument, so they share one copy of its manifest. The
  // connection keeps answering by this copy until serveFiles() is called with another.
  const auto manifest = std::make_shared<const PluginManifest>(plugin.manifest);
  // Both requests may wait (on the index lock, on the text helper): they run
  // on the elastic utility pool, never on the connection's queue.
  connection.onRequest(std::string(kit::PluginProtocol::hostFiles),
                       [weak, this, manifest](std::optional<std::int64_t>, kit::Params params, kit::Reply reply) {
                         platform::globalQueue(platform::QoS::utility).async([weak, this, manifest, params, reply] {
                           // Locked inside the job and not before it, because the host can go away
                           // while the job waits in the pool.
                           const auto host = weak.lock();
                           if (!host) return reply.failure(kit::RPCError::closed());
                           try {
                             // hostFiles() reports trouble by throwing, and the catch below turns
                             // that into the failure reply.
                             reply.success(hostFiles(params, *manifest));
                           } catch (...) {
                             reply.failure(kit::RPCError::fromCurrentException());
                           }
                         });
                       });
  // One text of a plug-in at a time: the rest of its requests wait as
  // closures, so a flood of them holds one thread and one turn of the text
  // helper, not a thread each.
  connection.onRequest(std::string(kit::PluginProtocol::hostText),
                       [weak, this, manifest](std::optional<std::int64_t>, kit::Params params, kit::Reply reply) {
                         const bool queued =
                             textRequests_.submit(manifest->id, [weak, this, manifest, params, reply](auto done) {
                               const auto host = weak.lock();
                               // `done` is called on this path too; without it the plug-in's next
                               // waiting text would not get its turn.
                               if (!host) {
                                 reply.failure(kit::RPCError::closed());
                                 return done();
                               }
                               // The turn ends only when the text has been answered, which for an
                               // item may be after hostText() has returned.
                               hostText(params, *manifest, [reply, done](const kit::Outcome& outcome) {
                                 reply(outcome);
                                 done();
                               });
                             });
                         // The closure was not taken, so it will never answer; the reply has to
                         // come from here.
                         if (!queued) {
                           reply.failure(kit::RPCError::internalError(
                               "too many text requests waiting (at most " + std::to_string(maxWaitingTexts) + ")"));
                         }
                       });
  onTypedNotification<kit::ItemsChangedParams>(connection, std::string(kit::PluginProtocol::itemsChanged),
                                               [weak, this, manifest](kit::ItemsChangedParams params) {
                                                 const auto host = weak.lock();
                                                 if (host) services_.items.itemsChanged(params, *manifest);
                                               });
}

// Serves indexed files page by page, then the plug-in's readable items. A page with a cursor is
// returned as it is, and the items join the page that has none. They so appear once in a full
// listing, and that last page can be longer than the limit.
kit::HostFilesResult PluginFeeds::hostFiles(const kit::Params& params, const PluginManifest& manifest) {
  const auto request = decoded<kit::HostFilesParams>(params);
  if (!request) throw kit::RPCError::invalidParams(kit::PluginProtocol::hostFiles);
  const auto roots = services_.registry.roots(manifest);
  std::set<std::string> kinds;
  if (manifest.indexer) kinds.insert(manifest.indexer->kinds.begin(), manifest.indexer->kinds.end());

  kit::HostFilesResult page;
  if (!roots.empty()) {
    // The limit is forced into range instead of refused: 0 becomes 1 and 50,000 becomes 10,000.
    page = core_.files->files(roots, kinds, request->cursor, std::clamp<std::int64_t>(request->limit, 1, maxPageLimit));
    if (page.cursor) return page;
  }
  auto items = services_.items.readableItems(manifest);
  page.files.insert(page.files.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return page;
}

// Checks that the manifest declares text access before it looks at the request, so an undeclared
// plug-in is denied whatever it sends. Each path ends in one use of `reply`, either here or handed
// on to the items service.
void PluginFeeds::hostText(const kit::Params& params, const PluginManifest& manifest, TextReply reply) {
  if (!(manifest.access && manifest.access->text.value_or(false))) {
    return reply(kit::Outcome::failure(kit::RPCError::denied(platform::localization::localized(
        "plugin.json doesn't declare access.text", "A plugin asked for a file's text without declaring it"))));
  }
  const auto request = decoded<kit::HostTextParams>(params);
  if (!request) return reply(kit::Outcome::failure(kit::RPCError::invalidParams(kit::PluginProtocol::hostText)));
  // Item addresses branch off before the file roots are gathered, since those roots apply to paths
  // on disk.
  if (kit::ItemAddress::isItem(request->path))
    return services_.items.itemText(request->path, manifest, request->maxBytes, reply);

  // Files granted to the plug-in widen what it may read for this request; the roots are gathered
  // anew each time, so a grant that has ended no longer counts.
  auto roots = services_.registry.roots(manifest);
  if (core_.options.sharedItems.granted) {
    const auto granted = core_.options.sharedItems.granted(manifest.id);
    roots.insert(roots.end(), granted.begin(), granted.end());
  }
  kit::Outcome outcome = kit::Outcome::success();
  try {
    // The extraction may wait up to the helper's time limit: let the pool
    // grow at once rather than after its stall check.
    platform::blocking_detail::BlockingScope waiting;
    const auto text = kit::encode(core_.files->text(request->path, roots, request->maxBytes, manifest.id));
    // A file without text is a success with no value, not an error.
    outcome = text ? kit::Outcome::successText(*text) : kit::Outcome::success();
  } catch (...) {
    outcome = kit::Outcome::failure(kit::RPCError::fromCurrentException());
  }
  // Kept outside the try block, so an exception thrown while replying can't lead to a second
  // reply.
  reply(outcome);
}

// Chooses one of three ways out: the `deliverFiles` option if set, the outbox if the plug-in is
// installed, or else straight to the connection. The last way knows no battery pause and merges
// nothing.
void PluginFeeds::deliverFileFeed(const std::string& id, const std::shared_ptr<PluginProcess>& process,
                                  FileDelivery delivery) {
  if (core_.options.deliverFiles) return core_.options.deliverFiles(id, process, std::move(delivery));
  // Through the feed's outbox, so an indexer paused on battery gets it later
  // and merged with whatever else is owed to it.
  if (const auto installed = core_.plugin(id)) {
    // A resync takes the place of the single changes, which are then not passed on.
    return send(
        delivery.resync ? Delivery::resyncFor(std::move(*delivery.resync)) : Delivery::of(std::move(delivery.changes)),
        *installed, process);
  }
  auto& connection = *process->connection();
  if (delivery.resync) {
    return connection.notify(kit::PluginProtocol::filesResync, kit::ResyncParams{*delivery.resync});
  }
  // 2,300 changes make messages of 1,000, 1,000 and 300, and an empty list sends nothing.
  for (std::size_t at = 0; at < delivery.changes.size(); at += fileChangesPerMessage) {
    const auto end = delivery.changes.begin() +
                     static_cast<std::ptrdiff_t>(std::min(delivery.changes.size(), at + fileChangesPerMessage));
    connection.notify(kit::PluginProtocol::filesChanged,
                      kit::FilesChangedParams{{delivery.changes.begin() + static_cast<std::ptrdiff_t>(at), end}});
  }
}

}  // namespace sorvenix::host
