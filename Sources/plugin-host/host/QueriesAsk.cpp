// Asking a plug-in a routed query: the answer cache, the "query" request
// with its partial results and cancellation, and the reply.
#include <algorithm>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-host/ConnectionHandlers.hpp"
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginQueries.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

namespace Protocol = kit::PluginProtocol;

// Used when the manifest names no timeoutMs; the host's longest timeout caps it all the same.
constexpr double defaultQueryTimeout = 1.5;  // seconds
// A plug-in's cacheSeconds is outside input: a year is as good as forever
// and keeps the expiry time representable.
constexpr double longestCacheSeconds = 365.0 * 24 * 3600;

// The manifest's milliseconds become seconds, then are cut to the host's limit: with longest at 3,
// a timeoutMs of 800 gives 0.8 and one of 5000 gives 3.
double queryTimeout(const PluginManifest& manifest, double longest) {
  if (!manifest.query || !manifest.query->timeoutMs) return std::min(defaultQueryTimeout, longest);
  return std::min(static_cast<double>(*manifest.query->timeoutMs) / 1000.0, longest);
}

}  // namespace

PluginQueries::PluginQueries(HostCore& core, const HostServices& services) : core_(core), services_(services) {}

// Returns the handle without waiting for the plug-in; the outcome comes through completion. Apart
// from the early failure below, a query found cancelled ends without calling completion.
std::shared_ptr<PluginQueryHandle> PluginQueries::query(const Routed& routed, std::int64_t limit, QueryCallback partial,
                                                        QueryCallback completion) {
  auto handle = std::make_shared<PluginQueryHandle>();
  std::optional<InstalledPlugin> plugin;
  std::shared_ptr<const core::Query> filter;
  // Filter words out of bounds, no enabled plug-in for the keyword, or settings still missing all
  // throw here, before any slot is touched, and reach the caller as a failed outcome.
  try {
    filter = std::make_shared<const core::Query>(checkedFilter(routed));
    plugin.emplace(pluginAnswering(routed));
  } catch (...) {
    // Delivered even when the handle is cancelled meanwhile.
    platform::globalQueue(platform::QoS::defaultQoS)
        .async([completion = std::move(completion), error = kit::RPCError::fromCurrentException()] {
          completion(PluginQueryOutcome::failed(error));
        });
    return handle;
  }
  QueryAsk ask{.plugin = std::move(*plugin),
               .routed = routed,
               .filter = std::move(filter),
               .limit = limit,
               .handle = handle,
               .partial = std::move(partial),
               .completion = std::move(completion)};
  // The callbacks below capture a bare this, so each first locks this pointer, holds it while it
  // works and gives up if the host is gone.
  const std::weak_ptr<const void> weak = core_.alive;
  const std::string id = ask.plugin.id();
  // Made once and passed along, since reply() later finds the filed wait in the slot by this same
  // pointer.
  const std::shared_ptr<PartialWait> wait = partialWait(ask);

  // One hop: a fresh cached answer with what shaping reads, else the live
  // process, marked used and with the partial wait filed, else a place
  // among the waiters of a start.
  struct Asked {
    std::optional<std::vector<kit::ResultItem>> cached;
    ShapingView view;
    std::shared_ptr<PluginProcess> live;
    bool mustStart = false;
    std::shared_ptr<PluginProcess> exited;  // let go here, off the state queue
  };
  const auto now = cacheNow();
  // Looking up the cache, finding the process and filing the waiter share one hop, so no other
  // work on the state queue changes the slot between them.
  Asked asked = core_.queue.sync([&] {
    Asked asked;
    // The optional is tested, not the vector, so a cached answer without items is still a hit. A
    // hit neither marks the process used nor starts one.
    if ((asked.cached = cachedAnswer(ask, now))) {
      asked.view = shapingView(id);
      return asked;
    }
    PluginSlot& slot = core_.slot(id);
    if ((asked.live = slot.liveProcess())) {
      slot.lastUse = Clock::now();
      if (wait) slot.partials.push_back(wait);
      return asked;
    }
    // When this gives false with no live process, nothing more is done below: the filed waiter
    // carries the query on once the start already under way ends.
    asked.mustStart = PluginSupervisor::fileWaiter(
        slot,
        [weak, this, ask, wait](std::shared_ptr<PluginProcess> process) {
          const auto host = weak.lock();
          if (!host || ask.handle->isCancelled()) return;
          if (!process) return ask.completion(PluginQueryOutcome::failed(kit::RPCError::closed()));
          // No wait was filed while there was no process, so it is done now, before send():
          // partial results are matched only against waits in the slot.
          core_.queue.sync([&] {
            PluginSlot& slot = core_.slot(ask.plugin.id());
            slot.lastUse = Clock::now();
            if (wait) slot.partials.push_back(wait);
          });
          send(ask, process, wait);
        },
        asked.exited);
    return asked;
  });

  // Cached items are kept as answered, before shaping, so they are shaped anew here with the view
  // just taken. A change in sharing or in added roots thus applies to cached answers too.
  if (asked.cached) {
    platform::globalQueue(platform::QoS::userInitiated)
        .async([weak, this, ask, items = std::move(*asked.cached), view = std::move(asked.view)] {
          const auto host = weak.lock();
          if (!host || ask.handle->isCancelled()) return;
          ask.completion(PluginQueryOutcome::results(shownWith(items, ask.plugin, *ask.filter, view)));
        });
  } else if (asked.live) {
    send(ask, asked.live, wait);
  } else if (asked.mustStart) {
    services_.supervisor.beginStart(ask.plugin);
  }
  return handle;
}

// Null when the caller wants no partial results. The sink shapes them as reply() does the final
// ones, with a view that servePartials took on the state queue. send() fills in the request id
// that ties the wait to its notifications.
std::shared_ptr<PartialWait> PluginQueries::partialWait(const QueryAsk& ask) {
  if (!ask.partial) return nullptr;
  auto wait = std::make_shared<PartialWait>();
  wait->sink = [weak = core_.alive, this, ask](std::vector<kit::ResultItem> items, const ShapingView& view) {
    const auto host = weak.lock();
    if (!host || ask.handle->isCancelled()) return;
    ask.partial(PluginQueryOutcome::results(
        shownWith(answersAddressed(std::move(items), ask.plugin.id()), ask.plugin, *ask.filter, view)));
  };
  return wait;
}

void PluginQueries::send(const QueryAsk& ask, const std::shared_ptr<PluginProcess>& process,
                         const std::shared_ptr<PartialWait>& wait) {
  // The filter words stay behind: the plug-in gets only the text, and shownWith applies the filter
  // to the file results that come back.
  const kit::QueryParams params{.text = ask.routed.text, .limit = ask.limit, .isAuto = ask.routed.isAuto};
  // The wait is filed already; its id is set before the line goes out, as
  // a plug-in may report partial results the moment it reads the request.
  const auto registerPartials = [&](std::int64_t given) {
    if (wait) wait->requestId = given;
  };
  // The reply holds its process weakly: the process owns the connection
  // that holds this completion.
  auto reply = [weak = core_.alive, this, ask, wait,
                answering = std::weak_ptr<PluginProcess>(process)](kit::Outcome result) {
    const auto host = weak.lock();
    if (!host) return;
    this->reply(result, ask, wait, answering.lock());
  };
  const std::shared_ptr<kit::RPCConnection> connection = process->connection();
  const std::int64_t sent = connection->request(
      Protocol::query, params, std::move(reply),
      kit::RPCConnection::Seconds(queryTimeout(ask.plugin.manifest, core_.options.longestQueryTimeout)),
      registerPartials);
  // Set after the request because the notification must name its id. The connection is held weakly
  // so that a handle the caller keeps doesn't keep it alive.
  ask.handle->setOnCancel([connection = std::weak_ptr<kit::RPCConnection>(connection), sent] {
    if (const auto live = connection.lock()) live->notify(Protocol::cancel, kit::CancelParams{sent});
  });
}

// Decodes the answer, updates the slot in one hop, then shapes and delivers off the state queue.
// The slot must be updated even for a cancelled or failed query, or its partial wait would stay
// filed.
void PluginQueries::reply(const kit::Outcome& result, const QueryAsk& ask, const std::shared_ptr<PartialWait>& wait,
                          const std::shared_ptr<PluginProcess>& process) {
  const std::string& id = ask.plugin.id();
  const bool cancelled = ask.handle->isCancelled();
  std::optional<kit::RPCError> failure;
  std::vector<kit::ResultItem> items;
  std::optional<double> seconds;  // how long the answer is kept
  if (!cancelled) {
    if (!result.isSuccess()) {
      failure = result.error();
    } else {
      // An answer that can't be decoded throws an RPCError, which becomes the query's failure.
      try {
        kit::QueryResult answer = result.value<kit::QueryResult>();
        // Addressed before caching, as the cached path goes straight to shownWith.
        items = answersAddressed(std::move(answer.items), id);
        // Absent, zero, negative and NaN values all fail this test, and the answer isn't cached.
        if (answer.cacheSeconds && *answer.cacheSeconds > 0) {
          seconds = std::min(*answer.cacheSeconds, longestCacheSeconds);
        }
      } catch (const kit::RPCError& error) {
        failure = error;
      }
    }
  }
  const bool shapes = !cancelled && !failure;
  std::optional<ShapingView> view;
  if (wait || shapes) {
    const auto now = cacheNow();
    core_.queue.sync([&] {
      if (wait) {
        // Compares pointers, so waits of other queries to the same plug-in stay. Partial results
        // that come after this find no wait and are dropped.
        if (PluginSlot* slot = core_.findSlot(id)) std::erase(slot->partials, wait);
      }
      if (!shapes) return;
      if (seconds) remember(items, cacheKey(ask.limit, ask.routed), id, *seconds, process, now);
      view = shapingView(id);
    });
  }
  // Asked again since a cancel may have come during the hop; the answer stays cached even so. Past
  // this line, no failure means that view was set above.
  if (cancelled || ask.handle->isCancelled()) return;
  ask.completion(failure ? PluginQueryOutcome::failed(*failure)
                         : PluginQueryOutcome::results(shownWith(items, ask.plugin, *ask.filter, *view)));
  services_.supervisor.scheduleIdleStop(ask.plugin);
}

// Limit 20, not automatic, text "cats" gives "20", "false" and "cats" parted by NUL. The first two
// can't hold a NUL, so the key is unambiguous whatever the text. The filter is left out because it
// doesn't change what the plug-in is asked, and the plug-in because each slot has its own answers.
std::string PluginQueries::cacheKey(std::int64_t limit, const Routed& routed) {
  std::string key = std::to_string(limit);
  key.push_back('\0');
  key += routed.isAuto ? "true" : "false";
  key.push_back('\0');
  key += routed.text;
  return key;
}

// A clock set in the options governs cache expiry only; lastUse is read from Clock directly.
std::chrono::steady_clock::time_point PluginQueries::cacheNow() const {
  return core_.options.cacheClock ? core_.options.cacheClock() : Clock::now();
}

// Call on the state queue. An entry whose expiry equals now is already stale, and stale entries
// are erased when met.
std::optional<std::vector<kit::ResultItem>> PluginQueries::cachedAnswer(const QueryAsk& ask, Clock::time_point now) {
  PluginSlot* slot = core_.findSlot(ask.plugin.id());
  if (!slot) return std::nullopt;
  const auto entry = slot->answers.find(cacheKey(ask.limit, ask.routed));
  if (entry == slot->answers.end()) return std::nullopt;
  if (entry->second.expires > now) return entry->second.items;
  slot->answers.erase(entry);
  return std::nullopt;
}

// Call on the state queue, with items not yet shaped.
void PluginQueries::remember(std::vector<kit::ResultItem> items, const std::string& key, const std::string& id,
                             double seconds, const std::shared_ptr<PluginProcess>& process, Clock::time_point now) {
  // An answer from a process that was stopped or replaced meanwhile may
  // not fit what the plug-in answers now.
  PluginSlot* slot = core_.findSlot(id);
  if (!process || !slot || slot->process != process) return;
  std::map<std::string, PluginSlot::CachedAnswer>& entries = slot->answers;
  // Raised to 0 before the cast, which would turn a negative setting into a huge limit.
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(core_.options.maxCachedQueries, 0));
  // Expired entries go first, then those nearest their expiry until there is room: with a limit of
  // 3 and three live entries, the one expiring soonest makes way.
  if (entries.size() >= limit) {
    std::erase_if(entries, [&](const auto& entry) { return entry.second.expires <= now; });
    while (entries.size() >= limit && !entries.empty()) {
      entries.erase(std::min_element(entries.begin(), entries.end(),
                                     [](const auto& a, const auto& b) { return a.second.expires < b.second.expires; }));
    }
  }
  const auto lifetime = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  entries[key] = PluginSlot::CachedAnswer{std::move(items), now + lifetime};
}

// Matches each notification to a filed wait by request id and takes the shaping view in the same
// hop. The sink runs after the hop, so shaping and the caller's callback don't hold up the state
// queue.
void PluginQueries::servePartials(kit::RPCConnection& connection, const std::string& id) {
  onTypedNotification<kit::PartialResults>(
      connection, std::string(Protocol::resultsPartial), [weak = core_.alive, this, id](kit::PartialResults params) {
        const auto host = weak.lock();
        if (!host) return;
        ShapingView view;
        const std::shared_ptr<PartialWait> wait = core_.queue.sync([&]() -> std::shared_ptr<PartialWait> {
          const PluginSlot* slot = core_.findSlot(id);
          if (!slot || params.queryId == 0) return nullptr;
          for (const auto& waiting : slot->partials) {
            if (waiting->requestId != params.queryId) continue;
            view = shapingView(id);
            return waiting;
          }
          return nullptr;
        });
        if (wait) wait->sink(std::move(params.items), view);
      });
}

}  // namespace sorvenix::host
